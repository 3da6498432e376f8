#include "platform/pinnedfile.h"

#include "platform/apppaths.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The path that leads to the file open at fd.
QByteArray pathTo(int fd)
{
    return "/proc/self/fd/" + QByteArray::number(fd);
}

// True when the path to fd leads to that very file: where /proc is not there (or shows
// another process's), no path does.
bool reachable(int fd)
{
    struct stat open;
    struct stat reached;
    return fstat(fd, &open) == 0 && stat(pathTo(fd).constData(), &reached) == 0 && open.st_dev == reached.st_dev
        && open.st_ino == reached.st_ino;
}

} // namespace

PinnedFile::PinnedFile(const FolderHandle& folder, const QString& name)
{
    fd = folder.openFile(name, FolderHandle::Access::Read);
    if (fd < 0) {
        openError = !folder.isOpen() && folder.error() != 0 ? folder.error() : errno;
        return;
    }
    if (!reachable(fd)) {
        close();
        openError = ENOENT;
        errno = openError;
        return;
    }
    openError = 0;
}

PinnedFile::PinnedFile(const QString& path)
    : PinnedFile(FolderHandle::of(path, AppPaths::cacheFolder()), QFileInfo(path).fileName())
{
}

PinnedFile::~PinnedFile()
{
    close();
}

PinnedFile::PinnedFile(PinnedFile&& other) noexcept : fd(other.fd), openError(other.openError)
{
    other.fd = -1;
    other.openError = EBADF;
}

PinnedFile& PinnedFile::operator=(PinnedFile&& other) noexcept
{
    if (this != &other) {
        close();
        fd = other.fd;
        openError = other.openError;
        other.fd = -1;
        other.openError = EBADF;
    }
    return *this;
}

QString PinnedFile::path() const
{
    return fd >= 0 ? QFile::decodeName(pathTo(fd)) : QString();
}

void PinnedFile::close()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}
