#include "platform/instancelock.h"

#include "platform/apppaths.h"

namespace {
// Without a folder for it the lock can't be taken.
QString lockPath(const QString& name)
{
    const QString dir = AppPaths::instanceLockDir();
    return dir.isEmpty() ? QString() : dir + "/" + name + ".lock";
}
} // namespace

InstanceLock::InstanceLock(const QString& name) : file(new QLockFile(lockPath(name)))
{
    file->setStaleLockTime(0);
}

InstanceLock::~InstanceLock() = default;

bool InstanceLock::tryLock()
{
    return file->isLocked() || file->tryLock(0);
}

bool InstanceLock::isLocked() const
{
    return file->isLocked();
}
