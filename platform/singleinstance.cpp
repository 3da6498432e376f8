#include "platform/singleinstance.h"

#include "platform/apppaths.h"

#include <QThread>

namespace {
// How long a later start waits for the first to make its segment: the first takes the
// lock a moment before it creates the segment.
const int attachAttempts = 50;
const unsigned long attachPauseMs = 20;
} // namespace

SingleInstance::SingleInstance(const QString& name) : lock(name)
{
    // Named by a key file beside the lock, the segment is found wherever the lock is,
    // whatever the temporary folder of the start that looks for it.
    memory.setNativeKey(AppPaths::appDataDir() + "/" + name + ".segment");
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
        writeRequest(&memory, 0);
        return First;
    }
    if (!lock.errorString().isEmpty()) {
        error = lock.errorString();
        return Failed;
    }
    for (int i = 0; i < attachAttempts; ++i) {
        if (memory.attach(QSharedMemory::ReadWrite)) {
            writeRequest(&memory, 1);
            memory.detach();
            return Notified;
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
    // A later start was attached to it when we let go of it first; by now it has let go.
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

void SingleInstance::writeRequest(QSharedMemory* segment, qint32 value)
{
    __atomic_store_n(static_cast<qint32*>(segment->data()), value, __ATOMIC_SEQ_CST);
}

bool SingleInstance::takeShowRequest(QSharedMemory* segment)
{
    if (!segment || !segment->data())
        return false;
    return __atomic_exchange_n(static_cast<qint32*>(segment->data()), 0, __ATOMIC_SEQ_CST) != 0;
}
