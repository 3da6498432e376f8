#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

// A lock named across the user's session: held by one process at a time and released
// when that process ends, also when it crashes. It lives in the user's own runtime folder
// (AppPaths::instanceLockDir()), where no other user can take its name first.
class InstanceLock
{
public:
    explicit InstanceLock(const QString& name);
    ~InstanceLock();

    // Takes the lock when no other process holds it; true when this object holds it.
    bool tryLock();
    bool isLocked() const;

private:
    std::unique_ptr<QLockFile> file;
};
