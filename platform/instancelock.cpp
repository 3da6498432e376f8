#include "platform/instancelock.h"

#include "platform/apppaths.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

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

// The first of name + ".aside", ".aside-2" and so on that nothing has, or empty.
QByteArray freeAsideName(const QByteArray& name)
{
    for (int n = 1; n <= 16; ++n) {
        const QByteArray aside = name + ".aside" + (n == 1 ? QByteArray() : "-" + QByteArray::number(n));
        struct stat st;
        if (lstat(aside.constData(), &st) != 0 && errno == ENOENT)
            return aside;
    }
    return QByteArray();
}

// Makes room at name for a lock file of ours: a link there is removed, a file of another
// user's that no process holds is moved aside to ".foreign" (see openFile()), anything
// else that is no file (a folder, a pipe, a device) is moved aside to ".aside". Done under
// a lock on the folder, so that of two starts that find it at once the later one doesn't
// take away the file the earlier one made in its place meanwhile; a file of ours is never
// touched. True when name is free or ours; false with errno set otherwise, EBUSY when a
// process holds (or may hold) the other user's file, and then owner tells whose it is.
bool clearName(const QByteArray& name, const QByteArray& folder, uid_t* owner)
{
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    bool cleared = false;
    if (flock(dir, LOCK_EX) == 0) {
        struct stat st;
        if (lstat(name.constData(), &st) != 0 || (S_ISREG(st.st_mode) && st.st_uid == geteuid())) {
            cleared = true;
        } else if (S_ISLNK(st.st_mode)) {
            cleared = unlink(name.constData()) == 0;
            if (cleared)
                qWarning() << "Removed the link" << QFile::decodeName(name) << "in place of the lock";
        } else if (S_ISREG(st.st_mode)) {
            // Moved aside while one of their processes holds it, it would run on beside us.
            if (lockedByAProcess(st) != 0) {
                *owner = st.st_uid;
                errno = EBUSY;
            } else {
                const QByteArray aside = name + ".foreign";
                cleared = std::rename(name.constData(), aside.constData()) == 0;
                if (cleared)
                    qWarning() << "Moved the lock of user" << st.st_uid << "aside to" << QFile::decodeName(aside);
            }
        } else {
            const QByteArray aside = freeAsideName(name);
            cleared = !aside.isEmpty()
                && AppPaths::moveNoReplace(QFile::decodeName(name), QFile::decodeName(aside));
            if (cleared)
                qWarning() << "Moved what is no file at the lock's name aside to" << QFile::decodeName(aside);
        }
    }
    const int error = errno;
    ::close(dir);
    errno = error;
    return cleared;
}

// Opens the lock file for writing, which NFS needs for an exclusive flock, or for reading
// when it can't be written (a file of ours made read-only, a read-only file system): that
// does for a local lock. O_NONBLOCK: a pipe put at the name meanwhile doesn't hold the
// start up (it is refused after).
int openLockFile(const QByteArray& name)
{
    const int flags = O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    const int opened = ::open(name.constData(), O_RDWR | flags, 0600);
    if (opened >= 0 || (errno != EACCES && errno != EROFS))
        return opened;
    return ::open(name.constData(), O_RDONLY | flags, 0600);
}

} // namespace

InstanceLock::InstanceLock(const QString& name, const QString& folder)
    : name(name), dir(folder.isEmpty() ? dataFolder() : folder)
{
}

InstanceLock::~InstanceLock()
{
    // Closing the file lets go of the lock; the file stays for the next start.
    if (fd >= 0)
        ::close(fd);
}

QString InstanceLock::dataFolder()
{
    return AppPaths::ensureAppDataDir() ? AppPaths::appDataDir() : AppPaths::privateTempDir();
}

bool InstanceLock::tryLock()
{
    if (fd >= 0)
        return true;
    error.clear();
    if (dir.isEmpty()) {
        error = name + ".lock: no folder of ours to put it in";
        return false;
    }
    const QString path = dir + "/" + name + ".lock";
    bool noLocks = false;
    if (lockFile(path, &noLocks) || !noLocks)
        return fd >= 0;
    // A file system without locks to give (NFS without its lock service): a lock on this
    // machine, under a name made from the lock's place, keeps at least the starts here
    // apart.
    const QString local = AppPaths::localPrivateDir();
    if (local.isEmpty() || local == dir) {
        error += "; and there is no folder on this machine for it";
        return false;
    }
    const QByteArray place = QCryptographicHash::hash(QFile::encodeName(path), QCryptographicHash::Md5).toHex();
    const QString localPath = local + "/" + name + "-" + QString::fromLatin1(place.left(16)) + ".lock";
    qWarning() << "The file system gives no locks:" << error << "; the lock is taken on this machine, at" << localPath;
    error.clear();
    return lockFile(localPath);
}

bool InstanceLock::lockFile(const QString& file, bool* noLocks)
{
    const int opened = openFile(file);
    if (opened < 0)
        return false;
    if (flock(opened, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK)
            error = file + ": can't lock it: " + qt_error_string(errno);
        if (noLocks)
            *noLocks = errno == ENOLCK;
        ::close(opened);
        return false;
    }
    fd = opened;
    heldPath = file;
    return true;
}

int InstanceLock::openFile(const QString& file)
{
    const QByteArray path = QFile::encodeName(file);
    // Something that is no file at the name (a folder, a pipe, a device) is never opened.
    struct stat st;
    const bool noFile = lstat(path.constData(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode);
    int opened = noFile ? -1 : openLockFile(path);
    // A lock file of another user's that we may not open (left by a run as that user with
    // our home folder) would keep every start out for good. What it holds means nothing,
    // and the folder is ours: when no process holds it, it is moved aside for one of ours.
    // One of their processes holding it still uses our data: then we don't start.
    uid_t owner = 0;
    if ((noFile || (opened < 0 && (errno == ELOOP || errno == EACCES)))
        && clearName(path, QFile::encodeName(QFileInfo(file).path()), &owner))
        opened = openLockFile(path);
    if (opened < 0 && errno == EBUSY) {
        error = file + ": the lock file of user " + QString::number(owner)
            + " is held by a process, which may be a run of the program with these data; end it first";
        return -1;
    }
    if (opened < 0) {
        error = file + ": " + qt_error_string(errno);
        return -1;
    }
    if (fstat(opened, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(opened);
        error = file + ": not a regular file";
        return -1;
    }
    if ((st.st_mode & 0777) != 0600 && st.st_uid == geteuid())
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
    return dir;
}

bool InstanceLock::stillInPlace() const
{
    struct stat held;
    struct stat named;
    return fd >= 0 && fstat(fd, &held) == 0 && lstat(QFile::encodeName(heldPath).constData(), &named) == 0
        && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}
