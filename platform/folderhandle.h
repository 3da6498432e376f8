#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <memory>
#include <sys/types.h>

class QFile;
struct stat;

// An open folder, and the one way the program makes, opens, writes, renames and removes
// files in its folders (the data folder, the cache folder, the folders tracks are written
// to).
//
// The folder is opened once, by its path: a link at that path (the user's way of putting
// the folder on another disk) is followed then, and only then. Everything afterwards goes
// through the open folder, by plain names, so that whatever the path leads to later (the
// folder moved or removed, a link put in its place) the program's files stay where the
// folder was opened. In it:
//   - a link at a name is never followed: opening it fails with ELOOP, and a rename or a
//     removal acts on the link itself;
//   - a new file is made only where nothing has its name yet (EEXIST otherwise), and
//     anything that is no regular file (a folder, a pipe, a device) is never opened as
//     one;
//   - a file is written only through the descriptor that made or opened it;
//   - a name is given to a file only where nothing has it yet, unless a replace is asked
//     for; a replace acts on the name, never on what a link there leads to;
//   - a name is removed only while it still names the file the caller means (its device
//     and inode), where the caller knows it: in a folder others may write in, nothing
//     else is removed.
// Modes are set on descriptors, never through names.
//
// Names are single names: not empty, no "/" nor zero byte, not "." or "..". Any other
// name fails with EINVAL. Failures give false, -1 or an empty result, with errno set.
// Copies share the open folder, which closes with the last of them; every function may be
// called from any thread.
class FolderHandle
{
public:
    // Which file a name stands for: its device and inode, and where the file system tells
    // it, its birth time (to the file system's clock), so that a file made well after one
    // was removed is another even when it gets the inode number again.
    struct FileId
    {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 bornSeconds = 0;
        quint32 bornNanoseconds = 0;
        bool isValid() const { return inode != 0; }
        bool operator==(const FileId& other) const
        {
            return device == other.device && inode == other.inode && bornSeconds == other.bornSeconds
                && bornNanoseconds == other.bornNanoseconds;
        }
        bool operator!=(const FileId& other) const { return !(*this == other); }
    };

    // No folder: every operation fails with EBADF.
    FolderHandle() = default;

    // Opens the folder at path, following a link there (and in the path before it). An
    // empty handle, with error() set, when path leads to no folder that can be opened.
    static FolderHandle open(const QString& path);
    // The folder the file at path is in: known, when path is a name in it (the folder
    // opened once for the run, say), else the folder opened now by its path.
    static FolderHandle of(const QString& path, const FolderHandle& known);
    static FolderHandle of(const QString& path);

    bool isOpen() const { return bool(folder); }
    // Why open() failed (an errno value); 0 for an open folder.
    int error() const { return openError; }
    // The path the folder was opened by; for messages and as the stem of the paths the
    // program shows and keys its files by. Nothing is ever opened through it again.
    QString path() const;
    // path() + "/" + name.
    QString filePath(const QString& name) const;
    // The open folder's descriptor, for calls this class does not make (fstatvfs, say);
    // -1 when there is none. The handle keeps it: it must not be closed.
    int descriptor() const;

    // The folder's own status (fstat).
    bool status(struct stat* st) const;
    // True when the folder is ours and closed to everyone else (mode 0700).
    bool isPrivate() const;
    // Narrows the folder to 0700 when it is ours and wider; true when it is private then.
    bool makePrivate() const;
    // Has the system write the names made, given and removed in the folder out to the
    // disk.
    bool sync() const;

    // The folder name in this folder (a link there is not followed).
    FolderHandle openFolder(const QString& name) const;
    // The same, made first when missing (mode 0700, whatever the umask).
    FolderHandle makeFolder(const QString& name) const;

    // The status of what has name, a link not followed (fstatat).
    bool statusOf(const QString& name, struct stat* st) const;
    // True when anything has name, a link that leads nowhere included.
    bool exists(const QString& name) const;
    // True when name is a regular file (not a link).
    bool isFile(const QString& name) const;
    // Which file name is, when it is a regular file; invalid otherwise.
    FileId idOf(const QString& name) const;
    // Which file the open descriptor fd is.
    static FileId idOf(int fd);
    // True when the file open at fd is this user's own.
    static bool isOwn(int fd);
    // The file's identity as text: device, inode and birth time. A file made later, one
    // that gets the inode number of a removed file again included, differs in its birth
    // time, and none of the three changes while the file is written. Empty when name is
    // no regular file or its file system tells no birth time.
    QByteArray identityOf(const QString& name) const;
    static QByteArray identityOf(int fd);
    // The names in the folder, "." and ".." left out.
    QStringList entries() const;

    // How a file is opened: what may be done through the descriptor.
    enum class Access {
        Read,
        Write,
        ReadWrite,
        // Writes go to the end, whatever else writes to the file.
        Append,
    };
    // Opens the regular file name. With create, a missing file is made first (for this
    // user only, mode 0600); nothing is ever emptied. ELOOP for a link, EISDIR for a
    // folder, ENXIO for anything else that is no regular file.
    int openFile(const QString& name, Access access, bool create = false) const;
    // Opens the regular file name of this user's own; anything else at the name (a link,
    // a folder, a pipe, a file of another user's) is moved aside as moveAside(name,
    // suffix) does, never followed nor opened, and with create a fresh file takes the
    // name (made only where nothing has it). -1 with errno set when there is no file of
    // this user's to open; *movedTo gets the name what was there went to, if any.
    int openOwnFile(const QString& name, Access access, bool create, const QString& suffix,
                    QString* movedTo = nullptr) const;
    // Who may read a new file: this user alone (0600 whatever the umask), or everyone
    // the umask lets, as for a document the user saves (0666 less the umask).
    enum class Readers { Owner, AsDocument };
    // Makes the new file name, open for reading and writing: EEXIST when anything has the
    // name already, a link that leads nowhere included.
    int createFile(const QString& name, Readers readers = Readers::Owner) const;
    // Makes a file with no name in the folder, open for reading and writing, for this
    // user only: it goes when its descriptor is closed, whatever becomes of the program.
    // Where the file system makes no such files, a fresh name is made and removed at once.
    int createUnnamed() const;
    // Makes a file with no name yet in the folder, open for reading and writing, for the
    // readers given: it goes when its descriptor is closed, whatever becomes of the
    // program, unless giveName() names it first. -1 with EOPNOTSUPP where the file system
    // makes no such files; nothing is made then.
    int createNameless(Readers readers = Readers::Owner) const;
    // Gives the nameless file open at fd, made by createNameless() in this folder, the
    // name name, only where nothing has it (EEXIST otherwise).
    bool giveName(int fd, const QString& name) const;
    // Wraps the descriptor fd in file, which then owns it; false (fd closed) on failure.
    static bool adopt(QFile& file, int fd, QIODevice::OpenMode mode);

    // Gives the file at from the name to in target (which is on the same file system),
    // only where nothing has that name: an existing file is never replaced, also when it
    // appears meanwhile (EEXIST). from no longer has its name afterwards.
    bool moveNoReplace(const QString& from, const FolderHandle& target, const QString& to) const;
    bool moveNoReplace(const QString& from, const QString& to) const { return moveNoReplace(from, *this, to); }
    // Gives the file at from the name to in this folder, replacing whatever has it at once
    // (a link there is replaced itself).
    bool replace(const QString& from, const QString& to) const;
    // Gives what has name (whatever it is: a link itself, a folder whole) the first free
    // of the names name + suffix, then name + suffix + ".2", ".3" and so on up to the
    // tries'th, never replacing what an earlier time put aside. The name it took; empty,
    // with errno set, when it could not be moved (EEXIST when every name is taken).
    QString moveAside(const QString& name, const QString& suffix, int tries = 100) const;
    // Makes to in target another name of the file at from (a hard link), where the file
    // system allows; nothing otherwise. to must be free.
    bool link(const QString& from, const FolderHandle& target, const QString& to) const;
    bool link(const QString& from, const QString& to) const { return link(from, *this, to); }
    // Removes name only while it names the file expected (device, inode and birth time);
    // ESTALE when it names another now. A folder is never removed.
    bool removeIfSame(const QString& name, const FileId& expected) const;
    // Removes name whatever it is (a link itself), except a folder: for the program's own
    // names in a folder only this user can write in.
    bool remove(const QString& name) const;

    // Writes bytes as the whole of the file name, for this user only: into a new file
    // beside it, which is written out to the disk and then takes the name at once, the
    // folder written out after it. Whatever had the name before stays as it was when
    // anything fails; a link at the name is replaced, never written through. With
    // writeOut false nothing waits for the disk (for a note whose loss costs nothing but a
    // check): after a power cut the name may then hold the old bytes, or none.
    bool replaceContents(const QString& name, const QByteArray& bytes, bool writeOut = true) const;
    // Removes what a replaceContents() of name that was cut short (the program killed in
    // the middle) left beside it: files of the names it writes to on the way alone.
    void removeUnfinished(const QString& name) const;
    // Reads the whole regular file name, at most maxBytes of it (a longer file fails with
    // EFBIG).
    bool readContents(const QString& name, QByteArray* bytes, qint64 maxBytes) const;

    // True when name is a single plain name (see above).
    static bool isPlainName(const QString& name);

private:
    // name as the system takes it; empty, with errno set, when there is no folder (EBADF)
    // or name is no plain name (EINVAL).
    QByteArray nameIn(const QString& name) const;

    struct Open;
    std::shared_ptr<const Open> folder;
    int openError = 0;
};
