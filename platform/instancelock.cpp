#include "platform/instancelock.h"

#include "platform/apppaths.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Removes the link at name. Done under a lock on the folder, so that of two starts that
// find the link at once the later one doesn't remove the file the earlier one made in its
// place meanwhile; a start that finds a file never removes it.
bool removeLink(const QByteArray& name, const QByteArray& folder)
{
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    bool gone = false;
    if (flock(dir, LOCK_EX) == 0) {
        struct stat st;
        if (lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            gone = true;
        } else if (unlink(name.constData()) == 0) {
            qWarning() << "Removed the link" << QFile::decodeName(name) << "in place of the instance lock";
            gone = true;
        }
    }
    const int error = errno;
    ::close(dir);
    errno = error;
    return gone;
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
    // Read access is all a lock needs. O_NONBLOCK: a pipe at the name doesn't hold the
    // start up (it is refused below).
    const int flags = O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    int opened = ::open(name.constData(), flags, 0600);
    if (opened < 0 && errno == ELOOP && removeLink(name, QFile::encodeName(QFileInfo(path).path())))
        opened = ::open(name.constData(), flags, 0600);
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
