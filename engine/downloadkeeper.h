#pragma once

#include "platform/folderhandle.h"

#include <QHash>
#include <QString>
#include <QStringList>

class QUrl;

// The owner of the downloads in the cache folder ("temp_<MD5 digest of the address>.flv")
// and of their version notes ("<download>.version"), process-wide, and the only code that
// removes either, empties a download or gives its name another file. Downloads of one
// address share one file; transfers, tasks, probes and the download page's preview hold it
// while they use it, and only take and drop holds.
//
// Downloads are known by their paths (the strings AppPaths::tempFile gives), and reached
// by name through the run's cache folder (AppPaths::cacheFolder()): what the folder's path
// leads to later does not move them, and a link at a download's or a note's name is never
// followed. A download somewhere else (a path given to CurlThreadFile::setOutputFile) is
// reached through its own folder, opened when needed; there a name is removed only when
// the folder is closed to everyone else.
//
// When a download goes: once nothing uses it any more, and the last user let go of it
// asking for that. A use is
//   - a hold (acquire() to release()), the remove flag of the last release deciding;
//   - a transfer writing it (beginDownload() to endDownload());
//   - a task of the list that may still go on from it (setListUses(), which the task list
//     calls whenever it changes): the list dropping a download asks for its removal, the
//     list's end (endListUses()) does not.
// Its note goes with it, and so do the names it had at earlier addresses (moveHeld())
// while they are still names of its bytes. Such a name that stops being one (the transfer
// at the fresh address began the file anew) goes once that transfer ends. At start,
// clearLeftOvers() removes what earlier runs left and nothing uses.
//
// The start-up clean-up looks at the names the program makes alone (isOwnName()): the
// cache folder may be a link to a folder of the user's.
//
// Locks: holding its mutex, the keeper takes the log's alone (and the log the run's
// folders' in AppPaths, which calls nothing back) and calls nothing else that locks, so
// any code may call it under its own locks; it takes the cache folder before its mutex,
// and has nothing written out to the disk (fsync) under it. The engine's order:
// TaskManager's mutex, then a task's locks (stateMutex, dataMutex) or a CurlThreadFile's
// mutex, then the keeper's, then the log's, then AppPaths'. Nothing asks the task list
// anything from below it.
class DownloadKeeper
{
public:
    // Holds the download at path. A task of the list holds it as owner (its key in
    // setListUses()): the list may then go on from it too, until the list says otherwise.
    static void acquire(const QString& path, const void* owner = nullptr);
    // Drops one hold. The download goes once nothing uses it, when the last hold is let go
    // with remove; with remove false it stays for a later run.
    static void release(const QString& path, bool remove = true);
    // True while something in this process holds the download, a transfer writes it, or
    // the list may go on from it.
    static bool inUse(const QString& path);

    // A transfer writes the download between these two calls.
    static void beginDownload(const QString& path);
    static void endDownload(const QString& path);

    // The note beside a download that names the version of the resource its bytes belong
    // to: path + ".version" (of a download's name, the note's name).
    static QString versionFileFor(const QString& path);
    // The longest version note worth reading: a few header lines.
    static constexpr qint64 noteBytes = 4096;
    // Removes the note of the download at path: its bytes are of a version unknown.
    static void dropVersion(const QString& path);
    // The download at path, open as fd (for reading and writing), begins anew, its note
    // gone first. When its file has other names (a conversion reads it through a link of
    // its own), the name is given a new, empty file, which fd then stands for (the old
    // descriptor closed), and the other names keep the bytes; otherwise the file is
    // emptied through fd. A name that no longer names fd's file is never emptied: it gets
    // a new file when it is free. False, fd left as it was, when neither can be done; the
    // name may then be gone (a new file could not be made in its place), which makes the
    // next run begin the download anew too.
    static bool beginAgain(const QString& path, int& fd);

    // Gives the download that owner holds, and its note, the name to, the hold (and the
    // list's use of it for owner) going along. Where the file system makes hard links the
    // download keeps its old name too, as another name of it (the note is copied: each
    // name has one of its own), so that a start after an abrupt end finds the bytes under
    // the name the stored list still gives. Nothing that has the name to is ever replaced.
    // False, and nothing changed, when the download is empty, missing or no regular file
    // (a link), when anything other than owner's hold and owner's task uses it, or when to
    // is in use or taken.
    static bool moveHeld(const QString& from, const QString& to, const void* owner);

    // What the task list may still go on from: for each task (any key that stays the same
    // for it) the downloads it may use. Replaces what was set before; a download no task
    // uses any more goes when nothing else uses it.
    using ListUses = QHash<const void*, QStringList>;
    static void setListUses(const ListUses& uses);
    // The list ends with the program: what it used stays for the next start.
    static void endListUses();

    // The name of the download of the media at url: "temp_" and the MD5 digest of the
    // address, ".flv". A process that must not take the cache folder (a test that starts
    // the program) finds the download at AppPaths::listCacheDir() + "/" + nameFor(url).
    static QString nameFor(const QUrl& url);
    // The download of the media at url: nameFor(url) in the cache folder; empty without one.
    static QString pathFor(const QUrl& url);

    // The open folder the download at path lies in: the cache folder for a path in it,
    // else the path's own folder, opened now (not open when it can't be).
    static FolderHandle folderOf(const QString& path);

    // Removes what earlier runs left in the cache folder that nothing uses now: downloads
    // and notes the list set by setListUses() can't go on from, the copies conversions
    // read (named by copyPattern, its "*" a number), and the files of runFiles (files that
    // only one run of the program uses). Only names of files (or links), never a folder.
    static void clearLeftOvers(const QStringList& runFiles, const QString& copyPattern);

    // True for the names of downloads and their notes (and of a note's new text on its way
    // to the note's name, ".<note>.new-" and letters and digits), and with copyPattern
    // given, for those of the copies it names: a download is "temp_", 32 hex digits and
    // ".flv". A user's file of a like name ("temp_holiday.flv", in a cache folder that is
    // a link to a folder of theirs) is none of them.
    static bool isOwnName(const QString& fileName, const QString& copyPattern = QString());
};
