#pragma once

#include <QIODevice>
#include <QString>

class QFile;

// Where the program keeps its files on this machine, and how it opens the files that are
// nobody else's business.
class AppPaths
{
public:
    // The per-user application-data folder ("<XDG data>/Quillmoor"); not created here.
    static QString appDataDir();
    // Creates the application-data folder with its parents and closes it to others (mode
    // 0700, also when it existed with wider modes; a link in its place is the user's, and
    // neither it nor where it leads is changed); true when it exists afterwards.
    static bool ensureAppDataDir();
    // The user's own cache folder for the program ("<XDG cache>/Quillmoor"); not created here.
    static QString cacheDir();
    // The private folder for the program's temporary files: cacheDir(), made with its
    // parents, a real folder of ours, mode 0700, or a link of the user's own to such a
    // folder (the cache on another disk), which is kept. Any other link in its place is
    // removed and the folder made again; wider modes are narrowed. Checked on every call.
    // Only when the name holds something that can't be repaired (a file, a folder of
    // someone else's, a link of the user's own that leads nowhere) is a fresh folder made
    // beside it under a fixed name of this user's, "<cache folder>-<uid>" (then "-2", "-3"
    // and so on after it when that is taken too), found again by every start. When the
    // cache folder can't be made at all (a home folder that can't be written), the same
    // kind of folder at "<system temporary folder>/quillmoor-<uid>" stands in. Temporary
    // files with fixed names live here, never in the shared temporary folder itself: empty
    // when no private folder can be had.
    static QString privateTempDir();
    // Takes the lock that says this process uses the private folder (the file
    // "in-use.lock" in it), which it then holds until it ends; taken again should the
    // folder have changed since. True when this process holds it; false when another
    // process does (another run of the program with other data, sharing the cache folder)
    // or it can't be had; the reason goes to the debug output. Only the holder may clear
    // the folder of what earlier runs left.
    static bool lockPrivateTempDir();
    // True when this process holds that lock on the private folder it uses now.
    static bool ownsPrivateTempDir();
    // A private folder of ours on this machine's own disks, for what must not go to a
    // network file system: the session's runtime folder when it is one, else the private
    // folder in the system's temporary folder. Empty when there is neither.
    static QString localPrivateDir();
    // privateTempDir() + "/" + name; empty when there is no private folder.
    static QString tempFile(const QString& name);
    // True when path is a folder of ours that only we can enter: a real one, or one that
    // a link of ours at path leads to.
    static bool isPrivateDir(const QString& path);

    // Opens file (by its name) as QFile::open does with mode, for this user only: a file
    // made here gets mode 0600, an existing regular file with wider modes is narrowed to
    // 0600. NewOnly refuses any existing file, a link included. Unless followLinks, a link
    // in the file's place is refused rather than followed. False, with errno set, on
    // failure. The opened file works on its handle: fileName() is empty afterwards.
    static bool openPrivateFile(QFile& file, QIODevice::OpenMode mode, bool followLinks = false);

    // The longest file name, in bytes, that the file systems we write to take.
    static constexpr int maxFileNameBytes = 255;

    // Gives the file at from the name to, in the same folder or on the same file system,
    // only when no file of that name exists: an existing file is never replaced, also when
    // it appears meanwhile. True when from now has the name to (and no longer its own);
    // false with errno set otherwise, EEXIST when the name is taken.
    static bool moveNoReplace(const QString& from, const QString& to);
    // Makes an empty file at path only when nothing of that name exists (not even a dangling
    // link): false with errno set otherwise, EEXIST when the name is taken. It gets the
    // modes a new document does (0666 less the umask).
    static bool createNew(const QString& path);
    // Which very file path names, as text: its device, inode and birth time. A file made
    // later, also one that gets the inode number of a removed file again, differs in its
    // birth time; and none of the three changes while the file is written. Empty when path
    // is no regular file (a link is not followed) or its file system tells no birth time.
    static QByteArray fileIdentity(const QString& path);
    // True when path is a regular file (a link is not followed) that also has other names
    // (hard links).
    static bool hasOtherNames(const QString& path);
    // True when a and b are names of one regular file (links are not followed): the same
    // device and inode.
    static bool sameFile(const QString& a, const QString& b);
    // Makes to another name of the file at from (a hard link) where the file system allows,
    // else nothing: false with errno set. to must not exist.
    static bool hardLink(const QString& from, const QString& to);

    // Has the system write what the file at path holds out to the disk before returning,
    // so that it outlasts a power cut: false, with errno set, when that fails.
    static bool syncFile(const QString& path);
    // The same for the folder dir itself: the names made, given or removed in it.
    static bool syncFolder(const QString& dir);

    // The file system the open file fd lies on: the bytes on it still free for an ordinary
    // user's files (what the system keeps for its administrator not counted), its block
    // size, and its size. False, with errno set, when the system can't tell.
    static bool diskSpace(int fd, qint64& freeBytes, qint64& blockBytes, qint64& totalBytes);
};
