#pragma once

#include "platform/apppaths.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <sys/stat.h>
#include <unistd.h>

// Whole-file reads and writes for tests.
class TestFiles
{
public:
    // The file's bytes; empty when it can't be read.
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Writes bytes as the whole file, making its folder when missing; true on success.
    static bool write(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    // The permission bits of path itself (a link is not followed); -1 when it is missing.
    static int mode(const QString& path)
    {
        struct stat st;
        return lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    }

    // The file's inode number (names of one file share it); 0 when it is missing.
    static quint64 inode(const QString& path)
    {
        struct stat st;
        return stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
    }

    // Makes to another name of the file at from (a hard link); true on success.
    static bool link(const QString& from, const QString& to)
    {
        return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    }

    // The device path lives on (one per mounted file system); 0 when it is missing.
    static quint64 device(const QString& path)
    {
        struct stat st;
        return stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_dev) : 0;
    }

    // Leaves at the data folder's lock name an empty lock file of user owner, mode 0600,
    // and no earlier one moved aside; its path, or empty when the file can't be given to
    // that user here.
    static QString foreignLock(const QString& dataDir, uid_t owner)
    {
        const QString lock = dataDir + "/Quillmoor.lock";
        QFile::remove(lock);
        QFile::remove(lock + ".foreign");
        if (!QDir().mkpath(dataDir) || !write(lock, QByteArray()) || !setMode(lock, 0600)
            || chown(QFile::encodeName(lock).constData(), owner, owner) != 0)
            return QString();
        return lock;
    }

    // The cache folder of the list kept in dataFolder, when the user's cache folder serves
    // another list (this test's own, say): a folder of that list's own in it.
    static QString listCacheOf(const QString& dataFolder)
    {
        const QByteArray record = QFile::encodeName(dataFolder) + "\n";
        return AppPaths::cacheDir() + "/list-"
            + QString::fromLatin1(QCryptographicHash::hash(record, QCryptographicHash::Md5).toHex());
    }

    static bool setMode(const QString& path, int mode)
    {
        return chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
    }

    // A folder that exists but in which this user can create no file, as the program
    // asks (access() with W_OK) and in fact: parent + "/readonly" with the write bits
    // off, or, for a user who writes in it all the same (root), a folder of the system
    // closed to everyone. Empty when there is none.
    static QString readOnlyFolder(const QString& parent)
    {
        const QString made = parent + "/readonly";
        QDir().mkpath(made);
        setMode(made, 0555);
        for (const QString& folder : {made, QStringLiteral("/proc/self")}) {
            if (access(QFile::encodeName(folder).constData(), W_OK) == 0)
                continue;
            QFile probe(folder + "/probe");
            if (!probe.open(QIODevice::WriteOnly))
                return folder;
            probe.remove();
        }
        return QString();
    }
};
