#include "platform/apppaths.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString AppPaths::appDataDir()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + "/.local/share";
    return base + "/Quillmoor";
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

bool isPrivateDirName(const QByteArray& path)
{
    struct stat st;
    if (lstat(path.constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 0777) == 0700;
}

// The usual name of the private folder, and its stem for fresh ones.
QString privateTempStem()
{
    return QDir::tempPath() + "/quillmoor-" + QString::number(geteuid());
}

// Makes (or takes up again) the private folder; empty when none can be had.
QString makePrivateTempDir()
{
    const QByteArray wanted = QFile::encodeName(privateTempStem());
    // mkdir's mode passes through the umask; a folder made here is set to 0700 exactly.
    if (mkdir(wanted.constData(), 0700) == 0)
        chmod(wanted.constData(), 0700);
    if (isPrivateDirName(wanted))
        return QFile::decodeName(wanted);
    // The usual name is taken by something that is not our private folder (a link, say):
    // a fresh folder under a name nobody can guess beforehand. mkdtemp makes it 0700.
    QByteArray templ = QFile::encodeName(privateTempStem() + "-XXXXXX");
    if (mkdtemp(templ.data()) && isPrivateDirName(templ))
        return QFile::decodeName(templ);
    qWarning() << "Can't make a private temporary folder under" << QDir::tempPath();
    return QString();
}

QMutex tempDirMutex;
QString tempDir;  // guarded by tempDirMutex

} // namespace

bool AppPaths::isPrivateDir(const QString& path)
{
    return !path.isEmpty() && isPrivateDirName(QFile::encodeName(path));
}

QString AppPaths::privateTempDir()
{
    QMutexLocker lock(&tempDirMutex);
    // Looked at on every use: the folder may have been removed, or replaced by a link,
    // since the last one.
    if (!isPrivateDir(tempDir)) {
        const QString previous = tempDir;
        tempDir = makePrivateTempDir();
        if (!previous.isEmpty() && tempDir != previous)
            qWarning() << "The private temporary folder" << previous << "is not private any more; using"
                       << tempDir;
    }
    return tempDir;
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
