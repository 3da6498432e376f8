#include "platform/instancelock.h"

#include "platform/apppaths.h"

InstanceLock::InstanceLock(const QString& name)
    : file(new QLockFile(AppPaths::tempFile(name + ".lock")))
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
