#pragma once

#include <QString>

// Process-wide bookkeeping of shared temporary files. Several downloads of one address
// share one file; each object that wants the file removed when it goes holds it, and the
// file is removed only when the last holder has let it go and no download writes it.
class TempFileHolders
{
public:
    static void acquire(const QString& path);
    // Drops one hold; the last one removes the file, at once or when its download ends,
    // unless it lets go with remove false: the file then stays for a later run.
    static void release(const QString& path, bool remove = true);

    // True while something in this process holds the file or a download writes it.
    static bool inUse(const QString& path);

    // The small file beside a temporary download that names the version of the resource
    // its bytes belong to; it goes with the file.
    static QString versionFileFor(const QString& path);

    // Gives the file that one hold, the caller's, keeps, and its version note, the name
    // to, the hold going along. The file keeps its own name too, as another name of it
    // (linked true), where the file system makes hard links: a list that still names from
    // finds its bytes there until it names to. Else the file is renamed. False, and nothing
    // changed, when the file is empty or missing, when anything else uses it, or when to
    // is in use or taken.
    static bool moveHeld(const QString& from, const QString& to, bool* linked);

    // A download writes the file between these two calls.
    static void beginDownload(const QString& path);
    static void endDownload(const QString& path);
};
