#include "platform/singleinstance.h"

#include "platform/apppaths.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {
// How long a later start waits for the first to make its segment: the first takes the
// lock a moment before it creates the segment.
const int attachAttempts = 50;
const unsigned long attachPauseMs = 20;
} // namespace

SingleInstance::SingleInstance(const QString& name)
    : lockFolder(FolderHandle::open(AppPaths::listCacheDir())), lock(name, lockFolder),
      dataLock(name, AppPaths::dataFolder())
{
    // Named by a key file beside the lock, the segment is found wherever the lock is,
    // whatever the temporary folder of the start that looks for it.
    keyFile = lock.folder() + "/" + name + ".segment";
    renewHandle();
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Outcome SingleInstance::start()
{
    if (lock.tryLock()) {
        // A run of these data whose cache folder is another (from a session with other
        // cache settings) holds the lock beside the task list.
        if (AppPaths::dataFolder().isOpen() && !dataLock.tryLock()) {
            error = dataLock.errorString();
            if (!error.isEmpty())
                return Failed;
            error = "another run of the program uses the data folder " + AppPaths::dataFolder().path()
                + " with another cache folder";
            return Unreachable;
        }
        // The lock alone makes this the only instance; the segment only carries later
        // starts' requests to show ourselves, and we go on without one.
        if (!makeSegment()) {
            error = memory->errorString();
            qWarning() << "No single-instance segment, later starts can't ask this one to show itself:" << error;
        }
        return First;
    }
    if (!lock.errorString().isEmpty()) {
        error = lock.errorString();
        return Failed;
    }
    for (int i = 0; i < attachAttempts; ++i) {
        if (memory->attach(QSharedMemory::ReadWrite)) {
            writeRequest(memory.get(), 1);
            memory->detach();
            return Notified;
        }
        QThread::msleep(attachPauseMs);
    }
    error = memory->errorString();
    return Unreachable;
}

bool SingleInstance::makeSegment()
{
    // Nobody else holds the lock, so a segment under our key is a left-over of an
    // instance that crashed.
    removeStaleSegment();
    bool made = createSegment();
    if (!made && memory->error() == QSharedMemory::AlreadyExists) {
        // A later start was attached to it when we let go of it first; by now it has let go.
        removeStaleSegment();
        made = createSegment();
    }
    if (!made && !renewKey())
        return false;
    writeRequest(memory.get(), 0);
    return true;
}

void SingleInstance::removeStaleSegment()
{
    // Detaching the last attachment removes it.
    QSharedMemory stale;
    stale.setNativeKey(keyFile);
    if (stale.attach())
        stale.detach();
}

bool SingleInstance::createSegment()
{
    renewHandle();
    return memory->create(segmentSize, QSharedMemory::ReadWrite);
}

bool SingleInstance::renewKey()
{
    // The segment there may be another user's (left by a run as that user with our home
    // folder), which we can neither use nor remove, and their key file stays with it. The
    // key comes from the key file's inode: a new file of ours takes the old one's name, and
    // with it a new key. It is made before the old one goes, so the old inode can't come
    // back as the new one.
    const QString name = QFileInfo(keyFile).fileName();
    const QString fresh = name + "." + QString::number(getpid());
    lockFolder.remove(fresh);
    const int fd = lockFolder.createFile(fresh);
    if (fd < 0)
        return false;
    const FolderHandle::FileId made = FolderHandle::idOf(fd);
    ::close(fd);
    if (!lockFolder.replace(fresh, name)) {
        lockFolder.removeIfSame(fresh, made);
        return false;
    }
    qWarning() << "The single-instance segment's key file" << keyFile << "is made anew";
    return createSegment();
}

void SingleInstance::renewHandle()
{
    memory.reset(new QSharedMemory);
    memory->setNativeKey(keyFile);
}

QString SingleInstance::errorString() const
{
    return error;
}

QSharedMemory* SingleInstance::segment()
{
    return memory->isAttached() ? memory.get() : nullptr;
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
