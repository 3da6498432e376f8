#include "platform/instancelock.h"

#include "platform/apppaths.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Whether some process holds a lock on the file st describes: 1 yes, 0 no, -1 can't tell.
// The kernel lists every lock held on this system in /proc/locks, the file by its device
// (major and minor number, in hexadecimal) and inode: the only way to know for a file we
// can't open to try.
int lockedByAProcess(const struct stat& st)
{
    QFile locks("/proc/locks");
    if (!locks.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray wanted = QByteArray::number(major(st.st_dev), 16).rightJustified(2, '0') + ":"
        + QByteArray::number(minor(st.st_dev), 16).rightJustified(2, '0') + ":"
        + QByteArray::number(quint64(st.st_ino));
    for (const QByteArray& line : locks.readAll().split('\n')) {
        for (const QByteArray& field : line.simplified().split(' ')) {
            if (field == wanted)
                return 1;
        }
    }
    return 0;
}

// Makes room at name in dir for a lock file of ours: a link there is removed, a file of
// another user's that no process holds is moved aside to ".foreign" (see openFile()),
// anything else that is no file (a folder, a pipe, a device) is moved aside to ".aside".
// Done under a lock on the folder, so that of two starts that find it at once the later
// one doesn't take away the file the earlier one made in its place meanwhile; a file of
// ours is never touched. True when name is free or ours; false with errno set otherwise,
// EBUSY when a process holds (or may hold) the other user's file, and then owner tells
// whose it is.
bool clearName(const FolderHandle& dir, const QString& name, uid_t* owner)
{
    // A descriptor of the folder's own: the handle's may be shared in this process, and a
    // lock is its open file's.
    const int folder = openat(dir.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    bool cleared = false;
    if (flock(folder, LOCK_EX) == 0) {
        struct stat st;
        if (!dir.statusOf(name, &st) || (S_ISREG(st.st_mode) && st.st_uid == geteuid())) {
            cleared = true;
        } else if (S_ISLNK(st.st_mode)) {
            cleared = dir.remove(name);
            if (cleared)
                qWarning() << "Removed the link" << dir.filePath(name) << "in place of the lock";
        } else if (S_ISREG(st.st_mode)) {
            // Moved aside while one of their processes holds it, it would run on beside us.
            if (lockedByAProcess(st) != 0) {
                *owner = st.st_uid;
                errno = EBUSY;
            } else {
                cleared = !dir.moveAside(name, ".foreign", 16).isEmpty();
                if (cleared)
                    qWarning() << "Moved the lock of user" << st.st_uid << "aside from" << dir.filePath(name);
            }
        } else {
            cleared = !dir.moveAside(name, ".aside", 16).isEmpty();
            if (cleared)
                qWarning() << "Moved what is no file at the lock's name" << dir.filePath(name) << "aside";
        }
    }
    const int error = errno;
    ::close(folder);
    errno = error;
    return cleared;
}

// Opens the lock file for writing, which NFS needs for an exclusive flock, or for reading
// when it can't be written (a file of ours made read-only, a read-only file system): that
// does for a local lock.
int openLockFile(const FolderHandle& dir, const QString& name)
{
    const int opened = dir.openFile(name, FolderHandle::Access::ReadWrite, true);
    if (opened >= 0 || (errno != EACCES && errno != EROFS))
        return opened;
    return dir.openFile(name, FolderHandle::Access::Read);
}

} // namespace

InstanceLock::InstanceLock(const QString& name, const FolderHandle& folder) : name(name), dir(folder)
{
}

InstanceLock::~InstanceLock()
{
    // Closing the file lets go of the lock; the file stays for the next start.
    if (fd >= 0)
        ::close(fd);
}

bool InstanceLock::tryLock()
{
    if (fd >= 0)
        return true;
    error.clear();
    const QString fileName = name + ".lock";
    if (!dir.isOpen()) {
        error = fileName + ": no folder of ours to put it in";
        return false;
    }
    bool noLocks = false;
    if (lockFile(dir, fileName, &noLocks) || !noLocks)
        return fd >= 0;
    // A file system without locks to give (NFS without its lock service): a lock on this
    // machine, under a name made from the lock's place, keeps at least the starts here
    // apart.
    const FolderHandle local = FolderHandle::open(AppPaths::localPrivateDir());
    if (!local.isOpen() || local.path() == dir.path()) {
        error += "; and there is no folder on this machine for it";
        return false;
    }
    const QByteArray place =
        QCryptographicHash::hash(QFile::encodeName(dir.filePath(fileName)), QCryptographicHash::Md5).toHex();
    const QString localName = name + "-" + QString::fromLatin1(place.left(16)) + ".lock";
    qWarning() << "The file system gives no locks:" << error << "; the lock is taken on this machine, at"
               << local.filePath(localName);
    error.clear();
    return lockFile(local, localName);
}

bool InstanceLock::lockFile(const FolderHandle& folder, const QString& fileName, bool* noLocks)
{
    const int opened = openFile(folder, fileName);
    if (opened < 0)
        return false;
    if (flock(opened, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK)
            error = folder.filePath(fileName) + ": can't lock it: " + qt_error_string(errno);
        if (noLocks)
            *noLocks = errno == ENOLCK;
        ::close(opened);
        return false;
    }
    fd = opened;
    heldDir = folder;
    heldName = fileName;
    return true;
}

int InstanceLock::openFile(const FolderHandle& folder, const QString& fileName)
{
    const QString file = folder.filePath(fileName);
    // Something that is no file at the name (a folder, a pipe, a device) is never opened.
    struct stat st;
    const bool noFile = folder.statusOf(fileName, &st) && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode);
    int opened = noFile ? -1 : openLockFile(folder, fileName);
    // A lock file of another user's that we may not open (left by a run as that user with
    // our home folder) would keep every start out for good. What it holds means nothing,
    // and the folder is ours: when no process holds it, it is moved aside for one of ours.
    // One of their processes holding it still uses our data: then we don't start.
    uid_t owner = 0;
    if ((noFile || (opened < 0 && (errno == ELOOP || errno == EACCES || errno == ENXIO || errno == EISDIR)))
        && clearName(folder, fileName, &owner))
        opened = openLockFile(folder, fileName);
    if (opened < 0 && errno == EBUSY) {
        error = file + ": the lock file of user " + QString::number(owner)
            + " is held by a process, which may be a run of the program with these data; end it first";
        return -1;
    }
    if (opened < 0) {
        error = file + ": " + qt_error_string(errno);
        return -1;
    }
    if (fstat(opened, &st) == 0 && (st.st_mode & 0777) != 0600 && st.st_uid == geteuid())
        fchmod(opened, 0600);
    return opened;
}

bool InstanceLock::isLocked() const
{
    return fd >= 0;
}

QString InstanceLock::errorString() const
{
    return error;
}

QString InstanceLock::folder() const
{
    return dir.path();
}

bool InstanceLock::stillInPlace() const
{
    struct stat held;
    struct stat named;
    return fd >= 0 && fstat(fd, &held) == 0 && heldDir.statusOf(heldName, &named) && held.st_dev == named.st_dev
        && held.st_ino == named.st_ino;
}
