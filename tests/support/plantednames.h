#pragma once

#include "tests/support/testfiles.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <sys/stat.h>
#include <unistd.h>

// What tests leave at one of the program's names in its data folder in place of its file
// (a link of someone else's, a folder, a pipe, a file of another user's), and the check
// that it is kept as it was.
class PlantedNames
{
public:
    // Puts at path what kind names: "link" (a link to target, which is left as it is,
    // there or not), "folder" (a folder holding a file "old" of the user's) or "pipe".
    static bool plant(const QString& path, const QString& kind, const QString& target = QString())
    {
        if (kind == "link")
            return QFile::link(target, path);
        if (kind == "folder")
            return TestFiles::write(path + "/old", userBytes());
        return mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    }

    // A file of another user's at path, of bytes, that anyone may read and write (left in
    // a data folder a group shares); false when the file can't be given to that user here.
    static bool theirs(const QString& path, const QByteArray& bytes)
    {
        return TestFiles::write(path, bytes) && TestFiles::setMode(path, 0666)
            && chown(QFile::encodeName(path).constData(), otherUser, otherUser) == 0;
    }

    // A file of the user's at path, of bytes, open to others to read (a program that
    // follows a link to it would narrow that).
    static bool userFile(const QString& path, const QByteArray& bytes)
    {
        return TestFiles::write(path, bytes) && TestFiles::setMode(path, 0644);
    }

    // True when aside holds what plant() put at a name, untouched: the link itself, the
    // folder with its file, the pipe.
    static bool isPlanted(const QString& aside, const QString& kind, const QString& target = QString())
    {
        const QFileInfo info(aside);
        if (kind == "link")
            return info.isSymLink() && info.symLinkTarget() == target;
        if (kind == "folder")
            return info.isDir() && TestFiles::read(aside + "/old") == userBytes();
        if (kind == "theirs")
            return info.isFile() && !info.isSymLink() && info.ownerId() == otherUser;
        return info.exists() && !info.isSymLink() && !info.isFile() && !info.isDir();
    }

private:
    static QByteArray userBytes() { return "the user's own"; }
    static const uid_t otherUser = 65534;
};
