#pragma once

#include "platform/folderhandle.h"

#include <QIODevice>
#include <QString>

class QFile;

// Where the program keeps its files on this machine, and the folders one run of it works
// in.
//
// A run takes each of its folders once, the first time it is asked for, and keeps it
// (FolderHandle): what the folder's path leads to later does not move the run's files.
//   - The data folder holds the settings, the task list and the log. A run that can't
//     reach it (a link to a disk that is not there, no permission, no folder) has no list
//     for its whole length, even when the folder appears later; dataFolderError() says
//     why.
//   - The cache folder holds the downloads and the notes of one task list alone: a
//     folder that records the data folder it serves (in its file "data-folder"). The
//     user's cache folder serves the list that first took it; a run with other data works
//     in a folder of its own inside it, "list-<MD5 digest of the data folder's path>",
//     the same at each of its starts, so that its downloads still resume. A run holds the
//     lock "in-use.lock" in its cache folder for its whole length; one that can't take it
//     works in a fresh private folder of its own instead, which goes when the run ends.
class AppPaths
{
public:
    // The per-user application-data folder ("<XDG data>/Quillmoor"), as a path.
    static QString appDataDir();
    // The user's own cache folder for the program ("<XDG cache>/Quillmoor"), as a path.
    static QString cacheDir();

    // The data folder of this run: made with its parents when missing and opened at the
    // first call, and closed to others (mode 0700) when it is a real folder of ours (a link
    // in its place is the user's, and so is where it leads). Not open when it can't be
    // reached or is no folder of this user's; never taken again in this run.
    static FolderHandle dataFolder();
    // Why the data folder can't be used in this run; empty when it can.
    static QString dataFolderError();

    // The path of the cache folder that serves this run's task list, as every start of the
    // list finds it, whatever the data folder's state: the user's cache folder when it
    // serves this list (or served none yet), else this list's folder in it. The folder
    // is private (a real folder of ours, or a link of the user's own to one, mode 0700);
    // when the user's cache folder can't be one (a link to a folder others can read, a
    // file in its place), a folder of this user's under a fixed name beside it stands in
    // ("<cache folder>-<uid>", then "-2", "-3"...), and when the cache folder can't be
    // made at all (a home folder that can't be written), or can't record this list or make
    // its folder (a full or read-only disk), "<system temporary folder>/quillmoor-<uid>"
    // serves in the same way. Empty when no private folder can be had. Decided once a run.
    static QString listCacheDir();
    // The cache folder this run works in: listCacheDir(), locked for the run, or when that
    // lock can't be taken, a fresh private folder of this run's own. Not open when there
    // is none.
    static FolderHandle cacheFolder();
    // True when cacheFolder() is the list's own folder, locked by this run: only then may
    // the run clear it of what earlier runs left.
    static bool ownsCacheFolder();
    // cacheFolder()'s path + "/" + name; empty when there is no cache folder.
    static QString tempFile(const QString& name);

    // For tests: forgets the folders taken (and lets go of the cache folder's lock), so
    // that the next call takes them again as a new run would.
    static void forgetFolders();

    // A private folder of ours on this machine's own disks, for what must not go to a
    // network file system: the session's runtime folder when it is one, else the private
    // folder in the system's temporary folder. Empty when there is neither.
    static QString localPrivateDir();
    // True when path is a folder of ours that only we can enter: a real one, or one that
    // a link of ours at path leads to.
    static bool isPrivateDir(const QString& path);

    // The longest file name, in bytes, that the file systems we write to take.
    static constexpr int maxFileNameBytes = 255;

    // The file system the open file fd lies on: the bytes on it still free for an ordinary
    // user's files (what the system keeps for its administrator not counted), its block
    // size, and its size. False, with errno set, when the system can't tell.
    static bool diskSpace(int fd, qint64& freeBytes, qint64& blockBytes, qint64& totalBytes);
};
