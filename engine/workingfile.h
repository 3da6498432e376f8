#pragma once

#include "platform/folderhandle.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The file beside a conversion's target that the result is written to before it takes the
// target's name, so that the target only ever appears complete: "<target>.part", or a
// short hidden name beside it when the suffix would make the name too long or something
// of anyone else's (a browser's unfinished download, say) has that name. What is there is
// never touched.
//
// The file is made, written and removed through the target's folder as the conversion
// opened it: it is written only through descriptor(), never by its name, and its name is
// removed only while it still is that very file. Whatever anyone else puts in its place
// (the target's folder may be one others write in) is neither written through nor
// removed.
//
// While the file exists, a note in the cache folder (AppPaths::cacheFolder(), "part_<MD5
// digest of the target>.note") names it with its identity (FolderHandle::identityOf), so
// that what a killed conversion left beside a target is known for its own later: the
// next conversion into the target, the removal of the target's task, or the start-up
// clean-up removes the file, and only while it is still the very file the conversion
// made. The file counts as noted only once its note is written whole and on the disk:
// where that can't be (a full disk), no working file is had. Where the file system
// allows, the file has no name until it is noted, so that nothing is ever left beside a
// target that no note names; elsewhere the file made goes at once. The note goes only
// once the file has gone: a file that can't be removed (its folder made read-only, say)
// stays noted for a later try.
//
// A working file is claimed and let go in the conversion's thread; the removals of
// leftovers may come from any thread and wait for no conversion: they leave a target alone
// while a conversion into it is under way.
class WorkingFile
{
public:
    // Claims a working file for target in folder (target's folder, as the conversion
    // opened it), removing first what a killed conversion into target left. descriptor()
    // is -1 when none could be made or noted (logged): nothing may be written then.
    WorkingFile(const FolderHandle& folder, const QString& target);
    // Removes the file, unless it has taken another name (movedAway()), and then the
    // note, only when the file has gone: the note of a file that has taken another name
    // stays (see releaseNote()).
    ~WorkingFile();
    WorkingFile(const WorkingFile&) = delete;
    WorkingFile& operator=(const WorkingFile&) = delete;

    // The file, open for reading and writing: the one way to write it. -1 when there is
    // none.
    int descriptor() const { return fd; }
    // Its path, for messages; empty when there is none, or once it has taken another name.
    QString path() const;
    // Its name in the folder; empty as path() is.
    QString name() const { return fileName; }
    // Which file it is.
    FolderHandle::FileId id() const { return fileId; }
    // Its identity as its note holds it; empty when it could not be noted (a file system
    // that tells no birth time).
    QByteArray identity() const { return fileIdentity; }
    // The file has been given another name (the target's): it is no working file any more.
    void movedAway()
    {
        fileName.clear();
        moved = true;
    }

    // Removes what a conversion into target that was killed left: its working file, only
    // when it is still the very file the conversion made, and the note of it once the
    // file has gone. Nothing while a conversion into target is under way.
    static void removeLeftOver(const QString& target);
    // The same for the conversions into any target but those of keptTargets.
    static void removeLeftOversExcept(const QStringList& keptTargets);

    // The one of names that is the very file the conversion into target last noted (a
    // working file that has taken its final name), with *identity its identity; empty
    // when none is, or while a conversion into target is under way.
    static QString movedTo(const QString& target, const QStringList& names, QByteArray* identity);
    // Lets go of the note of the conversion into target when it still names the file of
    // identity: its result is stored for good. Nothing while a conversion into target is
    // under way (it has a note of its own).
    static void releaseNote(const QString& target, const QByteArray& identity);

private:
    // The attempt'th name the file may take: "<target>.part", then hidden ones.
    QString candidate(int attempt) const;
    // Writes the note of the file of identity at part; false, logged, when it can't.
    bool writeNote(const QByteArray& identity, const QString& part);
    // The file made is the working file, at part.
    void take(int made, const QString& part, const QByteArray& identity);
    // Notes the nameless file made and gives it its name.
    void nameNoted(int made);
    // Where files can't be made without a name: makes the file, then notes it, and
    // removes it again when it can't be noted.
    void makeAndNote();
    // Logs why no working file could be made (an errno value, read before the log's own
    // system calls).
    void logCantMake(int error) const;

    FolderHandle folder;
    FolderHandle cache;
    QString target;
    QString note;
    QString fileName;
    int fd = -1;
    FolderHandle::FileId fileId;
    QByteArray fileIdentity;
    // The note is this working file's.
    bool noted = false;
    // The file has taken its final name: the note stays.
    bool moved = false;
};
