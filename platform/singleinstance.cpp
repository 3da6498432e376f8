#include "platform/singleinstance.h"

#include <QThread>

#include <unistd.h>

namespace {
// How long a later start waits for the first to make its segment: the first takes the
// lock a moment before it creates the segment.
const int attachAttempts = 50;
const unsigned long attachPauseMs = 20;
} // namespace

SingleInstance::SingleInstance(const QString& name)
    : lock(name)
    , memory(name + "-" + QString::number(getuid()))
{
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Outcome SingleInstance::start()
{
    if (lock.tryLock()) {
        // Nobody else holds the lock, so a segment under our key is a left-over of an
        // instance that crashed: detaching the last attachment removes it.
        if (memory.attach())
            memory.detach();
        if (!memory.create(segmentSize, QSharedMemory::ReadWrite) || !writeRequest(&memory, 0)) {
            error = memory.errorString();
            return Failed;
        }
        return First;
    }
    for (int i = 0; i < attachAttempts; ++i) {
        if (memory.attach(QSharedMemory::ReadWrite)) {
            const bool written = writeRequest(&memory, 1);
            error = memory.errorString();
            memory.detach();
            return written ? Notified : Failed;
        }
        QThread::msleep(attachPauseMs);
    }
    error = memory.errorString();
    return Failed;
}

QString SingleInstance::errorString() const
{
    return error;
}

QSharedMemory* SingleInstance::segment()
{
    return memory.isAttached() ? &memory : nullptr;
}

bool SingleInstance::writeRequest(QSharedMemory* segment, qint32 value)
{
    if (!segment->lock())
        return false;
    *static_cast<qint32*>(segment->data()) = value;
    segment->unlock();
    return true;
}

bool SingleInstance::takeShowRequest(QSharedMemory* segment)
{
    if (!segment || !segment->lock())
        return false;
    qint32* request = static_cast<qint32*>(segment->data());
    const qint32 value = *request;
    if (value == 1)
        *request = 0;
    segment->unlock();
    return value != 0;
}
