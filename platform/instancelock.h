#pragma once

#include <QString>

// A lock on the user's data, held by one process at a time and released when that process
// ends, also when it is killed or the power goes: a kernel lock on the file "<name>.lock"
// in the application-data folder, beside the task list it guards, where every start finds
// it whatever its session's runtime and temporary folders. What the file holds means
// nothing; a link in its place is never followed.
class InstanceLock
{
public:
    explicit InstanceLock(const QString& name);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock when no other process holds it; true when this object holds it.
    bool tryLock();
    bool isLocked() const;
    // Why the last tryLock() failed, when it was not for another process holding the lock;
    // empty otherwise.
    QString errorString() const;

private:
    // The lock file, opened for this user alone (made 0600, narrowed to that) without
    // following a link; a link or another user's file at its name makes room for ours. -1,
    // with error set, on failure.
    int openFile();

    QString path;
    int fd = -1;
    QString error;
};
