#pragma once

#include "platform/apppaths.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <sys/mount.h>

// The cache folder on a small disk of its own (a memory file system of the size given,
// "32m" say) while the object lives: XDG_CACHE_HOME leads there and the run's folders are
// taken anew, as a new run takes them; at its end they are taken anew where they were
// before. isMounted() is false where this process may not mount a disk: the test skips.
class CacheDisk
{
public:
    explicit CacheDisk(const QByteArray& size)
        : dir(QFile::encodeName(folder.path())), cacheHome(qgetenv("XDG_CACHE_HOME")),
          hadCacheHome(qEnvironmentVariableIsSet("XDG_CACHE_HOME"))
    {
        if (!folder.isValid() || ::mount("tmpfs", dir.constData(), "tmpfs", 0, "size=" + size + ",mode=700") != 0)
            return;
        mounted = true;
        qputenv("XDG_CACHE_HOME", dir);
        AppPaths::forgetFolders();
    }
    ~CacheDisk()
    {
        if (!mounted)
            return;
        if (hadCacheHome)
            qputenv("XDG_CACHE_HOME", cacheHome);
        else
            qunsetenv("XDG_CACHE_HOME");
        AppPaths::forgetFolders();
        if (umount2(dir.constData(), MNT_DETACH) != 0)
            qWarning("can't unmount %s", dir.constData());
    }
    CacheDisk(const CacheDisk&) = delete;
    CacheDisk& operator=(const CacheDisk&) = delete;

    bool isMounted() const { return mounted; }
    // The disk's own folder.
    QByteArray path() const { return dir; }

    // Takes the cache folder (its record and its lock are made then) and fills the disk to
    // its last byte with a file beside it; true when a write failed for want of room.
    bool fill()
    {
        if (!mounted || !AppPaths::cacheFolder().isOpen())
            return false;
        QFile filler(folder.filePath("filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        const QByteArray chunk(64 * 1024, 'f');
        while (filler.write(chunk) == chunk.size()) {
        }
        // The last bytes, one page at a time.
        while (filler.write(chunk.left(4096)) > 0) {
        }
        return filler.error() != QFileDevice::NoError;
    }

private:
    QTemporaryDir folder;
    QByteArray dir;
    QByteArray cacheHome;
    bool hadCacheHome = false;
    bool mounted = false;
};
