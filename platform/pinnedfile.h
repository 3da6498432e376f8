#pragma once

#include "platform/folderhandle.h"

#include <QString>

#include <cerrno>

// A file opened for reading through its open folder, and held open, for readers that take
// a path (FFmpeg's avformat_open_input, QFile): path() leads to the very file opened, for
// as long as this object lives, whatever its name leads to meanwhile (the folder moved and
// a link left in its place, another file put at the name, the name removed). A reader
// that opens path() again (a player going over a file still growing) gets the same file
// each time.
//
// The file is opened as FolderHandle::openFile() does: a link at the name is never
// followed, and nothing but a regular file is opened. path() is "/proc/self/fd/<n>": no
// name of the file's own, so FFmpeg tells a container by its content alone, never by the
// name's extension (for the program's names, ".flv" on every download and ".dat" on a
// conversion's copy, that told nothing true anyway). It is no name in a folder either: no
// PinnedFile is made of it.
//
// Movable, not copyable; the file is closed when the object goes. Readers must be done
// with path() by then: afterwards it leads to whatever file the process opens next under
// that number.
class PinnedFile
{
public:
    // No file: isOpen() is false, error() EBADF.
    PinnedFile() = default;
    // The regular file name in folder.
    PinnedFile(const FolderHandle& folder, const QString& name);
    // The regular file at path, through its folder: the run's cache folder for a name in
    // it (AppPaths::cacheFolder(), the folder the run keeps whatever its path leads to
    // later), else the path's own folder, opened now.
    explicit PinnedFile(const QString& path);
    ~PinnedFile();
    PinnedFile(PinnedFile&& other) noexcept;
    PinnedFile& operator=(PinnedFile&& other) noexcept;
    PinnedFile(const PinnedFile&) = delete;
    PinnedFile& operator=(const PinnedFile&) = delete;

    bool isOpen() const { return fd >= 0; }
    // Why the file is not open (an errno value: ENOENT, ELOOP for a link at the name, and
    // so on; ENOENT too when the system offers no path to an open file); 0 when it is.
    int error() const { return openError; }
    // The path that leads to the open file; empty when there is none.
    QString path() const;

private:
    void close();

    int fd = -1;
    int openError = EBADF;
};
