#include "platform/apppaths.h"

#include "platform/instancelock.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QCryptographicHash>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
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
    // One spelling for every start: the folder's path names its cache folder and its locks.
    const QString base = QStandardPaths::writableLocation(kind);
    if (base.isEmpty() || QDir::isRelativePath(base))
        return QDir::cleanPath(QDir::homePath() + underHome);
    return QDir::cleanPath(base);
}

} // namespace

QString AppPaths::appDataDir()
{
    return userFolder(QStandardPaths::GenericDataLocation, "/.local/share") + "/Quillmoor";
}

namespace {

// Narrows the real folder of ours at path to 0700, through its descriptor; a link there is
// not followed.
void narrowFolder(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 0777) != 0700)
        fchmod(fd, 0700);
    ::close(fd);
}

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
// anything else at path (a file, someone else's folder), left alone. The user's folder
// isn't narrowed behind their back. True when path is a private folder of ours afterwards.
bool takeUpPrivateDir(const QString& path)
{
    const QByteArray wanted = QFile::encodeName(path);
    struct stat st;
    const bool link = lstat(wanted.constData(), &st) == 0 && S_ISLNK(st.st_mode);
    if (link && st.st_uid != geteuid()) {
        qWarning() << "Removing the link" << path << "of another user in place of the private folder";
        unlink(wanted.constData());
    } else if (link && !isPrivateDirName(wanted)) {
        qWarning() << "The link" << path << "leads to no folder of ours alone; it stays, unused";
    }
    // mkdir's mode passes through the umask; a folder made here is set to 0700 exactly.
    mkdir(wanted.constData(), 0700);
    narrowFolder(wanted);
    return isPrivateDirName(wanted);
}

// How many fixed names beside the wanted one are tried for a stand-in.
const int standInNames = 16;

// The private folder at path, or when that can't be had, a stand-in beside it under a
// fixed name of this user's: standIn, then standIn + "-2", "-3" and so on, the first that
// is or can be made a private folder of ours. The same one is found again at the next
// start, and with it the downloads kept there. Only when every one of those names is
// taken by someone else does a folder under a name nobody can guess stand in. Empty when
// no folder can be had.
QString makePrivateDir(const QString& path, const QString& standIn)
{
    QDir().mkpath(QFileInfo(path).path());
    if (takeUpPrivateDir(path))
        return path;
    for (int n = 1; n <= standInNames; ++n) {
        const QString name = n == 1 ? standIn : standIn + "-" + QString::number(n);
        if (name != path && takeUpPrivateDir(name)) {
            qWarning() << path << "is not a private folder of ours; using" << name;
            return name;
        }
    }
    QByteArray templ = QFile::encodeName(standIn) + "-XXXXXX";
    if (mkdtemp(templ.data()) && isPrivateDirName(templ)) {
        qWarning() << path << "and its stand-ins are taken; using" << QFile::decodeName(templ);
        return QFile::decodeName(templ);
    }
    qWarning() << "Can't make a private folder at" << path;
    return QString();
}

// The private folder of ours in the system's temporary folder, or its stand-in.
QString systemTempPrivateDir()
{
    const QString path = QDir::tempPath() + "/quillmoor-" + QString::number(geteuid());
    return makePrivateDir(path, path);
}

} // namespace

bool AppPaths::isPrivateDir(const QString& path)
{
    return !path.isEmpty() && isPrivateDirName(QFile::encodeName(path));
}

QString AppPaths::cacheDir()
{
    return userFolder(QStandardPaths::GenericCacheLocation, "/.cache") + "/Quillmoor";
}

namespace {

// The record of the data folder a cache folder serves.
const QString servedName = QStringLiteral("data-folder");
// The lock a run holds on the cache folder it works in.
const QString inUseName = QStringLiteral("in-use");

// The data folder's path as the record holds it.
QByteArray dataFolderRecord()
{
    return QFile::encodeName(AppPaths::appDataDir()) + "\n";
}

enum class Served { Ours, Others, Unknown };

// Whose list the cache folder serves: ours when its record names our data folder, or
// when it has none yet and ours takes it (a record appears whole under its name, so that
// of two first starts with other data only one takes the folder).
Served servedBy(const FolderHandle& folder)
{
    const QByteArray ours = dataFolderRecord();
    for (int attempt = 0; attempt < 2; ++attempt) {
        QByteArray recorded;
        if (folder.readContents(servedName, &recorded, 64 * 1024))
            return recorded == ours ? Served::Ours : Served::Others;
        if (errno != ENOENT) {
            qWarning() << "Can't read" << folder.filePath(servedName) << qt_error_string(errno);
            return Served::Unknown;
        }
        // Named after this process: one of that name is the leftover of a process long
        // gone, and goes.
        const QString fresh = servedName + ".new-" + QString::number(getpid());
        int fd = folder.createFile(fresh);
        if (fd < 0 && errno == EEXIST && folder.remove(fresh))
            fd = folder.createFile(fresh);
        if (fd < 0) {
            qWarning() << "Can't make" << folder.filePath(fresh) << qt_error_string(errno);
            return Served::Unknown;
        }
        const FolderHandle::FileId made = FolderHandle::idOf(fd);
        const bool written = ::write(fd, ours.constData(), size_t(ours.size())) == ours.size() && fsync(fd) == 0;
        ::close(fd);
        if (written && folder.moveNoReplace(fresh, servedName)) {
            folder.sync();
            return Served::Ours;
        }
        folder.removeIfSame(fresh, made);
        if (!written)
            return Served::Unknown;
    }
    return Served::Unknown;
}

// The user's cache folder, or the stand-in for it (see AppPaths::listCacheDir()).
QString userCacheFolder()
{
    const QString wanted = AppPaths::cacheDir();
    const QString folder = makePrivateDir(wanted, wanted + "-" + QString::number(geteuid()));
    // A cache folder that can't be made (a home folder that can't be written): one of our
    // own in the system's temporary folder.
    return folder.isEmpty() ? systemTempPrivateDir() : folder;
}

// The cache folder of this run's list in the user's cache folder at base: base itself
// when it serves our list, else the list's folder of its own in it. Empty when none can
// be had.
QString listFolderIn(const QString& base)
{
    const FolderHandle folder = FolderHandle::open(base);
    if (!folder.isPrivate()) {
        qWarning() << base << "is no private folder of ours";
        return QString();
    }
    if (servedBy(folder) == Served::Ours)
        return base;
    const QByteArray key = QCryptographicHash::hash(dataFolderRecord(), QCryptographicHash::Md5).toHex();
    const QString name = "list-" + QString::fromLatin1(key);
    const FolderHandle list = folder.makeFolder(name);
    if (!list.isOpen() || !list.makePrivate() || servedBy(list) != Served::Ours) {
        qWarning() << "Can't make the cache folder" << folder.filePath(name) << "of this list";
        return QString();
    }
    return list.path();
}

// A private folder of this run's own, made afresh: "run-" and a name nobody can guess, in
// the private folder of the system's temporary folder. It goes when the run ends.
class OwnStandIn
{
public:
    FolderHandle make()
    {
        const QString parentPath = systemTempPrivateDir();
        parent = FolderHandle::open(parentPath);
        QByteArray templ = QFile::encodeName(parentPath) + "/run-XXXXXX";
        if (!parent.isPrivate() || !mkdtemp(templ.data()))
            return FolderHandle();
        name = QFileInfo(QFile::decodeName(templ)).fileName();
        folder = parent.openFolder(name);
        return folder;
    }
    ~OwnStandIn() { clear(); }
    void clear()
    {
        if (!folder.isOpen())
            return;
        // Nobody else has ever written in it.
        for (const QString& entry : folder.entries())
            folder.remove(entry);
        unlinkat(parent.descriptor(), QFile::encodeName(name).constData(), AT_REMOVEDIR);
        folder = FolderHandle();
    }

private:
    FolderHandle parent;
    QString name;
    FolderHandle folder;
};

// The folders of this run, once taken; guarded by runMutex.
QMutex runMutex;
bool dataTaken = false;
FolderHandle dataHandle;
QString dataError;
bool listTaken = false;
QString listPath;
bool cacheTaken = false;
FolderHandle cacheHandle;
std::unique_ptr<InstanceLock> cacheLock;
OwnStandIn ownStandIn;

// With runMutex held.
void takeDataFolder()
{
    if (dataTaken)
        return;
    dataTaken = true;
    const QString path = AppPaths::appDataDir();
    // Made with its parents on a fresh account. A link in its place that leads nowhere (a
    // disk not there yet) is not made: mkdir never follows it.
    QDir().mkpath(path);
    dataHandle = FolderHandle::open(path);
    struct stat opened;
    if (!dataHandle.isOpen()) {
        dataError = "can't reach the data folder " + path + ": " + qt_error_string(dataHandle.error());
    } else if (!dataHandle.status(&opened) || opened.st_uid != geteuid()) {
        // Not the user's own (an empty mount point of the system's where a disk is not
        // mounted yet, say): nothing there is the user's list.
        dataError = "can't reach the data folder " + path + ": it is not a folder of this user's";
        dataHandle = FolderHandle();
    }
    if (!dataError.isEmpty()) {
        qWarning().noquote() << dataError;
        return;
    }
    // The folder holds cookies and the log: nobody else looks in. Only a real folder of
    // ours is narrowed; a link in its place is the user's, and so is where it leads.
    struct stat named;
    if (lstat(QFile::encodeName(path).constData(), &named) == 0 && S_ISDIR(named.st_mode)
        && dataHandle.status(&opened) && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
        dataHandle.makePrivate();
}

// With runMutex held.
QString takeListPath()
{
    if (!listTaken) {
        listTaken = true;
        const QString base = userCacheFolder();
        listPath = base.isEmpty() ? QString() : listFolderIn(base);
        // A cache folder that can't record this list or make its folder (a full or
        // read-only disk): the private folder in the system's temporary folder serves the
        // list instead, found the same way by every start meanwhile.
        const QString temp = listPath.isEmpty() ? systemTempPrivateDir() : QString();
        if (!temp.isEmpty() && temp != base)
            listPath = listFolderIn(temp);
    }
    return listPath;
}

} // namespace

FolderHandle AppPaths::dataFolder()
{
    QMutexLocker lock(&runMutex);
    takeDataFolder();
    return dataHandle;
}

QString AppPaths::dataFolderError()
{
    QMutexLocker lock(&runMutex);
    takeDataFolder();
    return dataError;
}

QString AppPaths::listCacheDir()
{
    QMutexLocker lock(&runMutex);
    return takeListPath();
}

FolderHandle AppPaths::cacheFolder()
{
    QMutexLocker lock(&runMutex);
    if (cacheTaken)
        return cacheHandle;
    cacheTaken = true;
    const QString path = takeListPath();
    const FolderHandle list = path.isEmpty() ? FolderHandle() : FolderHandle::open(path);
    if (list.isPrivate()) {
        cacheLock.reset(new InstanceLock(inUseName, list));
        if (cacheLock->tryLock()) {
            cacheHandle = list;
            return cacheHandle;
        }
        if (cacheLock->errorString().isEmpty())
            qWarning() << "Another run uses the cache folder" << path << "; this one works in a folder of its own";
        else
            qWarning() << "Can't lock the cache folder:" << cacheLock->errorString();
        cacheLock.reset();
    }
    cacheHandle = ownStandIn.make();
    if (!cacheHandle.isOpen())
        qWarning() << "No private folder for the downloads";
    return cacheHandle;
}

bool AppPaths::ownsCacheFolder()
{
    cacheFolder();
    QMutexLocker lock(&runMutex);
    return cacheLock && cacheLock->isLocked();
}

QString AppPaths::tempFile(const QString& name)
{
    const FolderHandle folder = cacheFolder();
    return folder.isOpen() ? folder.filePath(name) : QString();
}

void AppPaths::forgetFolders()
{
    QMutexLocker lock(&runMutex);
    dataTaken = listTaken = cacheTaken = false;
    dataHandle = cacheHandle = FolderHandle();
    dataError.clear();
    listPath.clear();
    cacheLock.reset();
    ownStandIn.clear();
}

QString AppPaths::localPrivateDir()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && !QDir::isRelativePath(runtime) && isPrivateDir(runtime))
        return runtime;
    return systemTempPrivateDir();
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
