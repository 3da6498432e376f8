#include "platform/apppaths.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// The user's folder of a kind, or the usual one under the home folder when the environment
// names none or a relative one (which would move with the current folder, and the program
// changes that during its start).
QString userFolder(QStandardPaths::StandardLocation kind, const char* underHome)
{
    const QString base = QStandardPaths::writableLocation(kind);
    if (base.isEmpty() || QDir::isRelativePath(base))
        return QDir::homePath() + underHome;
    return base;
}

} // namespace

QString AppPaths::appDataDir()
{
    return userFolder(QStandardPaths::GenericDataLocation, "/.local/share") + "/Quillmoor";
}

bool AppPaths::ensureAppDataDir()
{
    const QString dir = appDataDir();
    if (!QFileInfo(dir).isDir() && !QDir().mkpath(dir))
        return false;
    // The folder holds cookies and the log: nobody else looks in.
    const QByteArray name = QFile::encodeName(dir);
    struct stat st;
    if (stat(name.constData(), &st) == 0 && (st.st_mode & 0777) != 0700)
        chmod(name.constData(), 0700);
    return true;
}

namespace {

bool isPrivateFolder(const struct stat& st)
{
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 0777) == 0700;
}

// A folder of ours closed to others, or a link of ours to one (the user's way of putting
// the folder on another disk).
bool isPrivateDirName(const QByteArray& path)
{
    struct stat st;
    if (lstat(path.constData(), &st) != 0)
        return false;
    if (S_ISLNK(st.st_mode) && st.st_uid == geteuid() && stat(path.constData(), &st) != 0)
        return false;
    return isPrivateFolder(st);
}

// Makes the private folder at path, or takes it up again: a folder of ours with wider
// modes is narrowed, a link of someone else's in its place is removed (the folder is made
// anew). A link of the user's own is theirs (their way of putting the cache on another
// disk) and stays: used when it leads to a private folder of theirs, and otherwise, like
// anything else at path (a file, someone else's folder), left alone for a fresh folder
// beside it under a name nobody can guess beforehand. The user's folder isn't narrowed
// behind their back. Empty when no folder can be had.
QString makePrivateDir(const QString& path)
{
    const QByteArray wanted = QFile::encodeName(path);
    QDir().mkpath(QFileInfo(path).path());
    struct stat st;
    const bool link = lstat(wanted.constData(), &st) == 0 && S_ISLNK(st.st_mode);
    if (link && st.st_uid != geteuid()) {
        qWarning() << "Removing the link" << path << "of another user in place of the private folder";
        unlink(wanted.constData());
    } else if (link && !isPrivateDirName(wanted)) {
        qWarning() << "The link" << path << "leads to no folder of ours alone; it stays, unused";
    }
    // mkdir's mode passes through the umask; a folder made here is set to 0700 exactly.
    if (mkdir(wanted.constData(), 0700) == 0)
        chmod(wanted.constData(), 0700);
    if (lstat(wanted.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid()
        && (st.st_mode & 0777) != 0700)
        chmod(wanted.constData(), 0700);
    if (isPrivateDirName(wanted))
        return path;
    QByteArray templ = wanted + "-XXXXXX";
    if (mkdtemp(templ.data()) && isPrivateDirName(templ)) {
        qWarning() << path << "is not a private folder of ours; using" << QFile::decodeName(templ);
        return QFile::decodeName(templ);
    }
    qWarning() << "Can't make a private folder at" << path;
    return QString();
}

QMutex tempDirMutex;
// The folder last handed out, and the name it was made for; guarded by tempDirMutex.
QString tempDir;
QString tempDirFor;

} // namespace

bool AppPaths::isPrivateDir(const QString& path)
{
    return !path.isEmpty() && isPrivateDirName(QFile::encodeName(path));
}

QString AppPaths::cacheDir()
{
    return userFolder(QStandardPaths::GenericCacheLocation, "/.cache") + "/Quillmoor";
}

QString AppPaths::privateTempDir()
{
    const QString wanted = cacheDir();
    QMutexLocker lock(&tempDirMutex);
    // Looked at on every use: the folder may have been removed, or replaced by a link,
    // since the last one.
    if (tempDirFor != wanted || !isPrivateDir(tempDir)) {
        const QString previous = tempDir;
        tempDir = makePrivateDir(wanted);
        // A cache folder that can't be made (a home folder that can't be written): one of
        // our own in the system's temporary folder.
        if (tempDir.isEmpty())
            tempDir = makePrivateDir(QDir::tempPath() + "/quillmoor-" + QString::number(geteuid()));
        tempDirFor = wanted;
        if (!previous.isEmpty() && tempDir != previous)
            qWarning() << "The private folder is now" << tempDir << "instead of" << previous;
    }
    return tempDir;
}

bool AppPaths::moveNoReplace(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    // A file system without that rename: a hard link is never made over an existing name.
    if (::link(source.constData(), target.constData()) == 0) {
        unlink(source.constData());
        return true;
    }
    if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    // Nor links: the name is claimed by an empty file made here, which the rename then
    // replaces; no file of anyone else's is.
    const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    if (std::rename(source.constData(), target.constData()) == 0)
        return true;
    const int error = errno;
    unlink(target.constData());
    errno = error;
    return false;
}

bool AppPaths::createNew(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

QByteArray AppPaths::fileIdentity(const QString& path)
{
    struct statx st;
    if (statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_NOFOLLOW,
              STATX_TYPE | STATX_INO | STATX_BTIME, &st) != 0
        || !(st.stx_mask & STATX_TYPE) || !S_ISREG(st.stx_mode) || !(st.stx_mask & STATX_INO)
        || !(st.stx_mask & STATX_BTIME))
        return QByteArray();
    return QByteArray::number(st.stx_dev_major) + "," + QByteArray::number(st.stx_dev_minor) + ":"
        + QByteArray::number(quint64(st.stx_ino)) + ":" + QByteArray::number(qint64(st.stx_btime.tv_sec)) + "."
        + QByteArray::number(st.stx_btime.tv_nsec);
}

bool AppPaths::hasOtherNames(const QString& path)
{
    struct stat st;
    return lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1;
}

bool AppPaths::sameFile(const QString& a, const QString& b)
{
    struct stat first;
    struct stat second;
    return lstat(QFile::encodeName(a).constData(), &first) == 0 && S_ISREG(first.st_mode)
        && lstat(QFile::encodeName(b).constData(), &second) == 0 && S_ISREG(second.st_mode)
        && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool AppPaths::hardLink(const QString& from, const QString& to)
{
    return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

QString AppPaths::tempFile(const QString& name)
{
    const QString dir = privateTempDir();
    return dir.isEmpty() ? QString() : dir + "/" + name;
}

bool AppPaths::openPrivateFile(QFile& file, QIODevice::OpenMode mode, bool followLinks)
{
    if (mode & (QIODevice::Append | QIODevice::NewOnly))
        mode |= QIODevice::WriteOnly;
    // The flags QFile::open would use for mode.
    int flags = O_CLOEXEC;
    if ((mode & QIODevice::ReadWrite) == QIODevice::ReadWrite)
        flags |= O_RDWR;
    else if (mode & QIODevice::WriteOnly)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    if (mode & QIODevice::WriteOnly) {
        if (!(mode & QIODevice::ExistingOnly))
            flags |= O_CREAT;
        if (mode & QIODevice::NewOnly)
            flags |= O_EXCL;
        if (mode & QIODevice::Append)
            flags |= O_APPEND;
        else if ((mode & QIODevice::Truncate)
                 || !(mode & (QIODevice::ReadOnly | QIODevice::NewOnly)))
            flags |= O_TRUNC;
    }
    if (!followLinks)
        flags |= O_NOFOLLOW;

    const int fd = ::open(QFile::encodeName(file.fileName()).constData(), flags, 0600);
    if (fd < 0)
        return false;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
        fchmod(fd, 0600);
    const QIODevice::OpenMode handleMode = mode & ~(QIODevice::NewOnly | QIODevice::ExistingOnly | QIODevice::Truncate);
    if (!file.open(fd, handleMode, QFileDevice::AutoCloseHandle)) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    return true;
}

namespace {

// fsync on a handle of path opened with flags; errno tells what failed.
bool syncPath(const QString& path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

} // namespace

bool AppPaths::syncFile(const QString& path)
{
    return syncPath(path, O_NOFOLLOW);
}

bool AppPaths::syncFolder(const QString& dir)
{
    return syncPath(dir, O_DIRECTORY);
}

bool AppPaths::diskSpace(int fd, qint64& freeBytes, qint64& blockBytes, qint64& totalBytes)
{
    struct statvfs st;
    if (fstatvfs(fd, &st) != 0)
        return false;
    blockBytes = qint64(st.f_frsize);
    freeBytes = qint64(st.f_bavail) * blockBytes;
    totalBytes = qint64(st.f_blocks) * blockBytes;
    return true;
}
