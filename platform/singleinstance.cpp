#include "platform/singleinstance.h"

#include <QFile>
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
        if (!memory.create(segmentSize, QSharedMemory::ReadWrite) && !replaceStaleSegment()) {
            error = memory.errorString();
            return Failed;
        }
        if (!writeRequest(&memory, 0)) {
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

bool SingleInstance::replaceStaleSegment()
{
    if (memory.error() != QSharedMemory::AlreadyExists)
        return false;
    // The segment is found through a key file, which went with the temporary folder of
    // the crashed instance, while the segment stayed: a new key file can name it again.
    // Attaching through such a file and letting go of it removes the segment.
    QFile key(memory.nativeKey());
    if (!key.exists() && key.open(QIODevice::WriteOnly))
        key.close();
    if (memory.attach())
        memory.detach();
    return memory.create(segmentSize, QSharedMemory::ReadWrite);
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
