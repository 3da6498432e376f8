#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

// For the length of a scope, the folder at path is moved aside (to path + ".moved") and a
// link to another folder takes its place, as someone would put one there while the
// program runs; afterwards the folder is put back. A program that opened the folder
// before still has it, under the name it was moved to.
class MovedFolder
{
public:
    MovedFolder(const QString& path, const QString& linkTarget) : path(path)
    {
        moved = QDir().rename(path, movedPath()) && QFile::link(linkTarget, path);
    }
    ~MovedFolder() { putBack(); }
    MovedFolder(const MovedFolder&) = delete;
    MovedFolder& operator=(const MovedFolder&) = delete;

    // True when the folder was moved and the link put in its place.
    bool isMoved() const { return moved; }
    // Where the folder is while it is moved.
    QString movedPath() const { return path + ".moved"; }

    void putBack()
    {
        if (QFileInfo(path).isSymLink())
            QFile::remove(path);
        if (QFileInfo::exists(movedPath()))
            QDir().rename(movedPath(), path);
        moved = false;
    }

private:
    QString path;
    bool moved = false;
};
