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
    // 0700, also when it existed with wider modes); true when it exists afterwards.
    static bool ensureAppDataDir();
    // A private per-user folder under the system temporary folder: a real folder, not a
    // link, ours, mode 0700. Checked on every call; when it is gone or no longer passes, a
    // fresh one is made under a new name. Temporary files with fixed names live here, never
    // in the shared folder: empty when no private folder can be had.
    static QString privateTempDir();
    // privateTempDir() + "/" + name; empty when there is no private folder.
    static QString tempFile(const QString& name);
    // True when path is a real folder (not a link) of ours that only we can enter.
    static bool isPrivateDir(const QString& path);

    // Opens file (by its name) as QFile::open does with mode, for this user only: a file
    // made here gets mode 0600, an existing regular file with wider modes is narrowed to
    // 0600. NewOnly refuses any existing file, a link included. Unless followLinks, a link
    // in the file's place is refused rather than followed. False, with errno set, on
    // failure. The opened file works on its handle: fileName() is empty afterwards.
    static bool openPrivateFile(QFile& file, QIODevice::OpenMode mode, bool followLinks = false);

    // The longest file name, in bytes, that the file systems we write to take.
    static constexpr int maxFileNameBytes = 255;
};
