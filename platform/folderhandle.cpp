/*
 * Carries out folder-relative file work on Linux system calls. Each operation on a name first
 * passes it through nameIn() and then acts with an *at() call on the descriptor held in a shared
 * Open. Opening, creating and statting use O_NOFOLLOW or AT_SYMLINK_NOFOLLOW, so a link at a name
 * is acted on itself. File identity comes from statx device, inode and birth time, and
 * removeIfSame() compares it before unlinking. The higher operations build on the lower ones:
 * openOwnFile() falls back to moveAside() and createFile(); replaceContents() writes a fresh file
 * and then replace()s it over the name; moveNoReplace() steps down from renameat2 to linkat, and
 * then to claiming the name with an empty file.
 */
#include "platform/folderhandle.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// fd stays -1 until an open succeeds, so the destructor closes only a descriptor that was actually
// obtained.
struct FolderHandle::Open
{
    int fd = -1;
    QString path;
    ~Open()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

namespace {

// errno kept across the calls that clean up after a failure.
class KeepErrno
{
public:
    KeepErrno() : saved(errno) {}
    ~KeepErrno() { errno = saved; }

private:
    int saved;
};

void closeKeepingErrno(int fd)
{
    KeepErrno keep;
    ::close(fd);
}

// A name of letters and digits nobody can guess, for the files made on the way to another.
QByteArray randomPart()
{
    // A 64-bit value in base 36 is at most 13 characters of 0-9 and a-z, because 36^13 exceeds
    // 2^64.
    return QByteArray::number(QRandomGenerator::global()->generate64(), 36);
}

// The start of the names replaceContents() writes name's new bytes to first.
QString unfinishedPrefix(const QString& name)
{
    // For "library.db" this gives ".library.db.new-". removeUnfinished() matches on exactly this
    // prefix, so both places must build it the same way.
    return "." + name + ".new-";
}

} // namespace

bool FolderHandle::isPlainName(const QString& name)
{
    // Refusing "/" keeps every lookup inside this folder, and refusing "." and ".." keeps a name
    // from meaning the folder itself or its parent. A zero byte would cut the encoded name short
    // at the system call.
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains(QChar(0));
}

QByteArray FolderHandle::nameIn(const QString& name) const
{
    // A non-empty result therefore also means folder is set, which is why callers use folder->fd
    // after checking only that the result is not empty.
    if (!folder) {
        errno = EBADF;
        return QByteArray();
    }
    if (!isPlainName(name)) {
        errno = EINVAL;
        return QByteArray();
    }
    return QFile::encodeName(name);
}

FolderHandle FolderHandle::open(const QString& path)
{
    FolderHandle handle;
    // The comma expression sets errno to ENOENT and yields -1 for an empty path, or for one with a
    // zero byte that the encoded C string would cut short.
    const int fd = path.isEmpty() || path.contains(QChar(0))
        ? (errno = ENOENT, -1)
        : ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        // openError keeps the reason on the returned handle, because errno may change before the
        // caller looks at it.
        handle.openError = errno;
        return handle;
    }
    auto opened = std::make_shared<Open>();
    opened->fd = fd;
    opened->path = path;
    handle.folder = opened;
    return handle;
}

FolderHandle FolderHandle::of(const QString& path, const FolderHandle& known)
{
    // QFileInfo::path() gives the part before the last "/", or "." for a bare name. known is
    // reused only when its path text matches exactly; nothing is normalised.
    const QString dir = QFileInfo(path).path();
    return known.isOpen() && known.path() == dir ? known : open(dir);
}

FolderHandle FolderHandle::of(const QString& path)
{
    return open(QFileInfo(path).path());
}

QString FolderHandle::path() const
{
    return folder ? folder->path : QString();
}

QString FolderHandle::filePath(const QString& name) const
{
    return path() + "/" + name;
}

int FolderHandle::descriptor() const
{
    return folder ? folder->fd : -1;
}

bool FolderHandle::status(struct stat* st) const
{
    if (!folder) {
        errno = EBADF;
        return false;
    }
    return fstat(folder->fd, st) == 0;
}

bool FolderHandle::isPrivate() const
{
    struct stat st;
    // Masking with 0777 ignores the setuid, setgid and sticky bits. Any group or other permission
    // bit makes the folder not private.
    return status(&st) && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 0777) == 0700;
}

bool FolderHandle::makePrivate() const
{
    struct stat st;
    // A folder of another user gives false without any attempt to change its mode.
    if (!status(&st) || st.st_uid != geteuid())
        return false;
    // fchmod runs only when the mode differs, so a folder that is already 0700 succeeds with no
    // change made.
    if ((st.st_mode & 0777) != 0700 && fchmod(folder->fd, 0700) != 0)
        return false;
    return true;
}

bool FolderHandle::sync() const
{
    if (!folder) {
        errno = EBADF;
        return false;
    }
    return fsync(folder->fd) == 0;
}

FolderHandle FolderHandle::openFolder(const QString& name) const
{
    FolderHandle handle;
    const QByteArray local = nameIn(name);
    // When local is empty, nameIn() has already set errno, so openError below reports EBADF or
    // EINVAL.
    const int fd = local.isEmpty() ? -1
                                   : openat(folder->fd, local.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        handle.openError = errno;
        return handle;
    }
    auto opened = std::make_shared<Open>();
    opened->fd = fd;
    // The path is built as text, not read back from the system, so it only describes the folder;
    // later calls use the descriptor.
    opened->path = filePath(name);
    handle.folder = opened;
    return handle;
}

FolderHandle FolderHandle::makeFolder(const QString& name) const
{
    const QByteArray local = nameIn(name);
    // When mkdirat fails for any reason, EEXIST included, openFolder() is tried anyway. An
    // existing folder is opened with its mode left as it is, and any other failure surfaces from
    // that open.
    if (!local.isEmpty() && mkdirat(folder->fd, local.constData(), 0700) == 0) {
        // mkdir's mode passes through the umask: the new folder is set to 0700 exactly.
        FolderHandle made = openFolder(name);
        if (made.isOpen())
            fchmod(made.descriptor(), 0700);
        return made;
    }
    return openFolder(name);
}

bool FolderHandle::statusOf(const QString& name, struct stat* st) const
{
    const QByteArray local = nameIn(name);
    // local is checked first, so folder->fd is touched only after nameIn() has confirmed there is
    // a folder.
    return !local.isEmpty() && fstatat(folder->fd, local.constData(), st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool FolderHandle::exists(const QString& name) const
{
    struct stat st;
    return statusOf(name, &st);
}

bool FolderHandle::isFile(const QString& name) const
{
    struct stat st;
    return statusOf(name, &st) && S_ISREG(st.st_mode);
}

namespace {

// The FileId of what dirfd and name (with flags) lead to, when it is a regular file.
FolderHandle::FileId fileIdAt(int dirfd, const char* name, int flags)
{
    struct statx st;
    // Without STATX_TYPE in the mask the mode can't be relied on, so the id is invalid. The birth
    // time is optional: it stays zero when it is not reported, and device and inode decide alone.
    if (statx(dirfd, name, flags, STATX_TYPE | STATX_INO | STATX_BTIME, &st) != 0 || !(st.stx_mask & STATX_TYPE)
        || !S_ISREG(st.stx_mode))
        return FolderHandle::FileId();
    FolderHandle::FileId id;
    // statx gives the device as major and minor numbers; makedev() joins them into one value of
    // the st_dev kind.
    id.device = makedev(st.stx_dev_major, st.stx_dev_minor);
    id.inode = st.stx_ino;
    if (st.stx_mask & STATX_BTIME) {
        id.bornSeconds = st.stx_btime.tv_sec;
        id.bornNanoseconds = st.stx_btime.tv_nsec;
    }
    return id;
}

} // namespace

FolderHandle::FileId FolderHandle::idOf(const QString& name) const
{
    const QByteArray local = nameIn(name);
    return local.isEmpty() ? FileId() : fileIdAt(folder->fd, local.constData(), AT_SYMLINK_NOFOLLOW);
}

FolderHandle::FileId FolderHandle::idOf(int fd)
{
    // With AT_EMPTY_PATH and an empty name, statx describes the open descriptor itself, whatever
    // name it has now, or none.
    return fd < 0 ? FileId() : fileIdAt(fd, "", AT_EMPTY_PATH);
}

bool FolderHandle::isOwn(int fd)
{
    struct stat st;
    return fd >= 0 && fstat(fd, &st) == 0 && st.st_uid == geteuid();
}

int FolderHandle::openOwnFile(const QString& name, Access access, bool create, const QString& suffix,
                              QString* movedTo) const
{
    // A file of this user's is returned as it is. A regular file of another user's becomes EPERM.
    // Among failed opens, only a link (ELOOP), a folder (EISDIR) or another non-regular file
    // (ENXIO) leads to moving it aside; any other error, ENOENT for a missing file without create
    // among them, returns -1 at once.
    int fd = openFile(name, access, create);
    if (fd >= 0 && isOwn(fd))
        return fd;
    if (fd >= 0) {
        ::close(fd);
        // errno is set after close(), so the close can't overwrite it.
        errno = EPERM;
    } else if (errno != ELOOP && errno != ENXIO && errno != EISDIR) {
        return -1;
    }
    const QString aside = moveAside(name, suffix);
    if (aside.isEmpty())
        return -1;
    if (movedTo)
        *movedTo = aside;
    // Even without create, what was at the name has already been moved away before ENOENT is
    // reported, so the next open finds the name free.
    if (!create) {
        errno = ENOENT;
        return -1;
    }
    // Made anew where nothing has the name, so that nothing put there meanwhile is taken.
    fd = createFile(name);
    // createFile() opens read-write without O_APPEND, so Append is added here afterwards.
    if (fd >= 0 && access == Access::Append)
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_APPEND);
    return fd;
}

namespace {

QByteArray identityText(int dirfd, const char* name, int flags)
{
    struct statx st;
    // Unlike fileIdAt(), this requires both inode and birth time in the mask. On a file system
    // without birth times the text is empty rather than weaker.
    if (statx(dirfd, name, flags, STATX_TYPE | STATX_INO | STATX_BTIME, &st) != 0 || !(st.stx_mask & STATX_TYPE)
        || !S_ISREG(st.stx_mode) || !(st.stx_mask & STATX_INO) || !(st.stx_mask & STATX_BTIME))
        return QByteArray();
    // Device 8,1, inode 1234, born at second 100 and nanosecond 5 gives "8,1:1234:100.5".
    return QByteArray::number(st.stx_dev_major) + "," + QByteArray::number(st.stx_dev_minor) + ":"
        + QByteArray::number(quint64(st.stx_ino)) + ":" + QByteArray::number(qint64(st.stx_btime.tv_sec)) + "."
        + QByteArray::number(st.stx_btime.tv_nsec);
}

} // namespace

QByteArray FolderHandle::identityOf(const QString& name) const
{
    const QByteArray local = nameIn(name);
    if (local.isEmpty())
        return QByteArray();
    return identityText(folder->fd, local.constData(), AT_SYMLINK_NOFOLLOW);
}

QByteArray FolderHandle::identityOf(int fd)
{
    return fd < 0 ? QByteArray() : identityText(fd, "", AT_EMPTY_PATH);
}

QStringList FolderHandle::entries() const
{
    QStringList names;
    if (!folder) {
        errno = EBADF;
        return names;
    }
    // A descriptor of its own: reading the folder moves its position.
    const int fd = openat(folder->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // On success fdopendir() takes over fd and closedir() closes it. On failure fd is closed here
    // without losing fdopendir's errno.
    DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
    if (!dir) {
        if (fd >= 0)
            closeKeepingErrno(fd);
        return names;
    }
    while (const struct dirent* entry = readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(QFile::decodeName(name));
    }
    closedir(dir);
    return names;
}

int FolderHandle::openFile(const QString& name, Access access, bool create) const
{
    const QByteArray local = nameIn(name);
    if (local.isEmpty())
        return -1;
    // O_NOCTTY keeps a terminal device at the name from becoming the controlling terminal during
    // the brief open before it is refused. No O_TRUNC is ever set, so existing contents are never
    // cut.
    int flags = O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    switch (access) {
    case Access::Read:
        flags |= O_RDONLY;
        break;
    case Access::Write:
        flags |= O_WRONLY;
        break;
    case Access::ReadWrite:
        flags |= O_RDWR;
        break;
    case Access::Append:
        flags |= O_WRONLY | O_APPEND;
        break;
    }
    // Read never creates, so a read-only open of a missing file fails with ENOENT instead of
    // making an empty file.
    if (create && access != Access::Read)
        flags |= O_CREAT;
    // Not blocking: a pipe at the name doesn't hold the program up; it is refused below.
    const int fd = openat(folder->fd, local.constData(), flags, 0600);
    if (fd < 0)
        return -1;
    struct stat st;
    const bool statted = fstat(fd, &st) == 0;
    if (!statted || !S_ISREG(st.st_mode)) {
        // The reason is chosen in order: fstat's own errno, then EISDIR for a folder, then ENXIO
        // for anything else, such as a pipe or a device. It is saved before close() can change
        // errno.
        const int why = !statted ? errno : S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
        ::close(fd);
        errno = why;
        return -1;
    }
    // Blocking mode is restored for the caller's reads and writes once the file is known to be
    // regular.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int FolderHandle::createFile(const QString& name, Readers readers) const
{
    const QByteArray local = nameIn(name);
    if (local.isEmpty())
        return -1;
    // AsDocument passes 0666 and skips the fchmod, so the umask decides: with umask 022 the file
    // ends up 0644.
    const mode_t mode = readers == Readers::Owner ? 0600 : 0666;
    const int fd = openat(folder->fd, local.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    // The umask may only narrow a file of this user's alone further; it gets 0600 exactly.
    if (fd >= 0 && readers == Readers::Owner)
        fchmod(fd, 0600);
    return fd;
}

int FolderHandle::createNameless(Readers readers) const
{
    if (!folder) {
        errno = EBADF;
        return -1;
    }
    const int fd = openat(folder->fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, readers == Readers::Owner ? 0600 : 0666);
    if (fd >= 0) {
        if (readers == Readers::Owner)
            fchmod(fd, 0600);
        return fd;
    }
    // A kernel or file system without such files.
    if (errno == EISDIR || errno == EINVAL)
        errno = EOPNOTSUPP;
    return -1;
}

bool FolderHandle::giveName(int fd, const QString& name) const
{
    const QByteArray local = nameIn(name);
    if (local.isEmpty())
        return false;
    // Through the descriptor's own entry in /proc: linking the descriptor itself
    // (AT_EMPTY_PATH) is for processes with the right to reach any file.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    // AT_SYMLINK_FOLLOW makes linkat follow the /proc entry to the open file itself. linkat fails
    // with EEXIST when the name is already taken.
    return linkat(AT_FDCWD, self.constData(), folder->fd, local.constData(), AT_SYMLINK_FOLLOW) == 0;
}

int FolderHandle::createUnnamed() const
{
    const int fd = createNameless();
    // Any error other than EOPNOTSUPP is a real failure and is returned as it is.
    if (fd >= 0 || errno != EOPNOTSUPP)
        return fd;
    // A file system without unnamed files: a fresh name that goes at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = ".unnamed-" + QString::fromLatin1(randomPart());
        const int made = createFile(name);
        // A name collision just draws another random part. Any other failure falls through and
        // returns -1 with createFile's errno.
        if (made < 0 && errno == EEXIST)
            continue;
        // The name is removed only while it still names the file just made. When that fails, the
        // descriptor is closed and -1 returned rather than leaving a named file behind.
        if (made >= 0 && !removeIfSame(name, idOf(made))) {
            closeKeepingErrno(made);
            return -1;
        }
        return made;
    }
    // After 100 collisions, errno is still EEXIST from the last try.
    return -1;
}

bool FolderHandle::adopt(QFile& file, int fd, QIODevice::OpenMode mode)
{
    if (fd < 0)
        return false;
    // Either way fd ends up owned: by file on success, or closed here on failure with the open's
    // errno kept.
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        closeKeepingErrno(fd);
        return false;
    }
    return true;
}

bool FolderHandle::moveNoReplace(const QString& from, const FolderHandle& target, const QString& to) const
{
    const QByteArray source = nameIn(from);
    const QByteArray wanted = target.nameIn(to);
    if (source.isEmpty() || wanted.isEmpty())
        return false;
    const int sourceDir = folder->fd;
    const int targetDir = target.folder->fd;
    // RENAME_NOREPLACE checks and renames in one step, so no file can appear at the name between a
    // check and the move.
    if (renameat2(sourceDir, source.constData(), targetDir, wanted.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // Only errors meaning the flag or call is unsupported go on to the fallbacks; EEXIST and real
    // failures return here.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    // A file system without that rename: a hard link is never made over an existing name.
    if (linkat(sourceDir, source.constData(), targetDir, wanted.constData(), 0) == 0) {
        // The source name is removed only after the link has succeeded, so the file has at least
        // one name at every moment.
        if (unlinkat(sourceDir, source.constData(), 0) == 0)
            return true;
        // from keeps its name: the new one goes again, and nothing has moved.
        KeepErrno keep;
        unlinkat(targetDir, wanted.constData(), 0);
        return false;
    }
    // Only errors meaning hard links are unsupported go on; EEXIST and the rest end the move.
    if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    // Nor links: the name is claimed by an empty file made here, which the rename then
    // replaces; no file of anyone else's is.
    const int claim = openat(targetDir, wanted.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (claim < 0)
        return false;
    const FileId claimed = idOf(claim);
    ::close(claim);
    if (renameat(sourceDir, source.constData(), targetDir, wanted.constData()) == 0)
        return true;
    KeepErrno keep;
    // On failure, the claim is removed only while it is still the empty file made here.
    target.removeIfSame(to, claimed);
    return false;
}

QString FolderHandle::moveAside(const QString& name, const QString& suffix, int tries) const
{
    for (int n = 1; n <= tries; ++n) {
        // For name "db" and suffix ".old" the tries are "db.old", then "db.old.2", "db.old.3" and
        // so on; n == 1 gets no number.
        const QString aside = name + suffix + (n > 1 ? "." + QString::number(n) : QString());
        if (moveNoReplace(name, aside))
            return aside;
        // Only a taken name moves on to the next one. Any other error ends the search with
        // moveNoReplace's errno.
        if (errno != EEXIST)
            return QString();
    }
    errno = EEXIST;
    return QString();
}

bool FolderHandle::replace(const QString& from, const QString& to) const
{
    const QByteArray source = nameIn(from);
    const QByteArray wanted = nameIn(to);
    return !source.isEmpty() && !wanted.isEmpty()
        && renameat(folder->fd, source.constData(), folder->fd, wanted.constData()) == 0;
}

bool FolderHandle::link(const QString& from, const FolderHandle& target, const QString& to) const
{
    const QByteArray source = nameIn(from);
    const QByteArray wanted = target.nameIn(to);
    // Without AT_SYMLINK_FOLLOW a link at from is linked itself, never what it leads to;
    // only regular files are wanted here.
    struct stat st;
    // statusOf() does not follow links, so a link at from is seen as a link and refused below with
    // EPERM, as folders and pipes are.
    if (source.isEmpty() || wanted.isEmpty() || !statusOf(from, &st))
        return false;
    if (!S_ISREG(st.st_mode)) {
        errno = EPERM;
        return false;
    }
    return linkat(folder->fd, source.constData(), target.folder->fd, wanted.constData(), 0) == 0;
}

bool FolderHandle::removeIfSame(const QString& name, const FileId& expected) const
{
    struct stat st;
    // statusOf's errno, such as ENOENT for a missing name, is passed on.
    if (!statusOf(name, &st))
        return false;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    // An invalid expected id never matches. Because idOf() is invalid for a link or any
    // non-regular file, those also give ESTALE.
    if (!expected.isValid() || idOf(name) != expected) {
        errno = ESTALE;
        return false;
    }
    return unlinkat(folder->fd, QFile::encodeName(name).constData(), 0) == 0;
}

bool FolderHandle::remove(const QString& name) const
{
    const QByteArray local = nameIn(name);
    // Without AT_REMOVEDIR unlinkat never removes a folder (EISDIR).
    return !local.isEmpty() && unlinkat(folder->fd, local.constData(), 0) == 0;
}

bool FolderHandle::replaceContents(const QString& name, const QByteArray& bytes, bool writeOut) const
{
    // A bad name or a missing folder fails here, before any file is made.
    if (nameIn(name).isEmpty())
        return false;
    QString fresh;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        fresh = unfinishedPrefix(name) + QString::fromLatin1(randomPart());
        // A long name may not leave room for the suffix: a short one of its own then.
        if (QFile::encodeName(fresh).size() > 255)
            fresh = ".new-" + QString::fromLatin1(randomPart());
        fd = createFile(fresh);
        // Only collisions retry; any other failure returns with createFile's errno.
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    // Taken while fd is open, so the cleanup removes the fresh name only while it still names this
    // file.
    const FileId made = idOf(fd);
    qint64 done = 0;
    bool whole = true;
    while (whole && done < bytes.size()) {
        // write may take fewer bytes than asked for, so the loop carries on from done until every
        // byte is written.
        const ssize_t wrote = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        // A zero-byte write would loop forever, so it ends the loop and is reported as ENOSPC. A
        // negative result other than EINTR ends the loop with write's errno.
        whole = wrote > 0;
        done += qMax<ssize_t>(wrote, 0);
        if (wrote == 0)
            errno = ENOSPC;
    }
    // fsync before the rename makes the bytes durable before the name points at them. sync() of
    // the folder afterwards makes the rename itself durable.
    whole = whole && (!writeOut || fsync(fd) == 0);
    closeKeepingErrno(fd);
    // After a failed write or rename, the old file at name is untouched, and the fresh file is
    // removed only while it is still the one made here.
    if (!whole || !replace(fresh, name)) {
        KeepErrno keep;
        removeIfSame(fresh, made);
        return false;
    }
    return !writeOut || sync();
}

void FolderHandle::removeUnfinished(const QString& name) const
{
    const QString prefix = unfinishedPrefix(name);
    for (const QString& entry : entries()) {
        // isFile() skips folders and links among the matching names, and remove() acts on the name
        // itself.
        if (entry.startsWith(prefix) && isFile(entry))
            remove(entry);
    }
}

bool FolderHandle::readContents(const QString& name, QByteArray* bytes, qint64 maxBytes) const
{
    // openFile() refuses links, folders and other non-regular files, so a pipe can't block the
    // read.
    const int fd = openFile(name, Access::Read);
    if (fd < 0)
        return false;
    QByteArray read;
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            closeKeepingErrno(fd);
            return false;
        }
        if (got == 0)
            break;
        // The limit is checked before appending. With maxBytes 65536, a file of exactly 65536
        // bytes passes, because the second read returns 0; a file of 65537 bytes fails with EFBIG
        // on the second read.
        if (read.size() + got > maxBytes) {
            ::close(fd);
            errno = EFBIG;
            return false;
        }
        read.append(chunk, int(got));
    }
    ::close(fd);
    *bytes = read;
    return true;
}
