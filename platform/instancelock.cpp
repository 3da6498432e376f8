#include "platform/instancelock.h"

#include "platform/apppaths.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes room at name for a lock file of ours: a link there is removed, a file of another
// user's is moved aside (see openFile()). Done under a lock on the folder, so that of two
// starts that find it at once the later one doesn't take away the file the earlier one made
// in its place meanwhile; a file of ours is never touched. True when name is free or ours.
bool clearName(const QByteArray& name, const QByteArray& folder)
{
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    bool cleared = false;
    if (flock(dir, LOCK_EX) == 0) {
        struct stat st;
        if (lstat(name.constData(), &st) != 0 || (!S_ISLNK(st.st_mode) && st.st_uid == geteuid())) {
            cleared = true;
        } else if (S_ISLNK(st.st_mode)) {
            cleared = unlink(name.constData()) == 0;
            if (cleared)
                qWarning() << "Removed the link" << QFile::decodeName(name) << "in place of the instance lock";
        } else {
            const QByteArray aside = name + ".foreign";
            cleared = std::rename(name.constData(), aside.constData()) == 0;
            if (cleared)
                qWarning() << "Moved the instance lock of user" << st.st_uid << "aside to" << QFile::decodeName(aside);
        }
    }
    const int error = errno;
    ::close(dir);
    errno = error;
    return cleared;
}

// Opens the lock file for writing, which NFS needs for an exclusive flock, or for reading
// when it can't be written (a file of ours made read-only, a read-only file system): that
// does for a local lock. O_NONBLOCK: a pipe at the name doesn't hold the start up (it is
// refused after).
int openLockFile(const QByteArray& name)
{
    const int flags = O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    const int opened = ::open(name.constData(), O_RDWR | flags, 0600);
    if (opened >= 0 || (errno != EACCES && errno != EROFS))
        return opened;
    return ::open(name.constData(), O_RDONLY | flags, 0600);
}

} // namespace

InstanceLock::InstanceLock(const QString& name) : path(AppPaths::appDataDir() + "/" + name + ".lock")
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
    AppPaths::ensureAppDataDir();
    const int opened = openFile();
    if (opened < 0)
        return false;
    if (flock(opened, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK)
            error = path + ": " + qt_error_string(errno);
        ::close(opened);
        return false;
    }
    fd = opened;
    return true;
}

int InstanceLock::openFile()
{
    const QByteArray name = QFile::encodeName(path);
    int opened = openLockFile(name);
    // A lock file of another user's that we may not open (left by a run as that user with
    // our home folder) would keep every start out for good. What it holds means nothing,
    // and the folder is ours: it is moved aside for one of ours. Should a process of that
    // user still hold it, it runs on beside us; but it has no business with our data.
    if (opened < 0 && (errno == ELOOP || errno == EACCES)
        && clearName(name, QFile::encodeName(QFileInfo(path).path())))
        opened = openLockFile(name);
    if (opened < 0) {
        error = path + ": " + qt_error_string(errno);
        return -1;
    }
    struct stat st;
    if (fstat(opened, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(opened);
        error = path + ": not a regular file";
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
