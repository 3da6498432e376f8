#pragma once

#include <QString>
#include <QStringList>

// The file beside a conversion's target that the result is written to before it takes the
// target's name, so that the target only ever appears complete: "<target>.part", or a
// short hidden name beside it when the suffix would make the name too long or something
// of anyone else's (a browser's unfinished download, say) has that name. What is there is
// never touched.
//
// While the file exists, a note in the private folder ("part_<MD5 digest of the
// target>.note") names it with its identity (AppPaths::fileIdentity), so that what a
// killed conversion left beside a target is known for its own later: the next conversion
// into the target, the removal of the target's task, or the start-up clean-up removes the
// file, and only while it is still the very file the conversion made. The note goes only
// once the file has gone: a file that can't be removed (its folder made read-only, say)
// stays noted for a later try.
//
// A working file is claimed and let go in the conversion's thread; the removals of
// leftovers may come from any thread and wait for no conversion: they leave a target alone
// while a conversion into it is under way.
class WorkingFile
{
public:
    // Claims a working file for target, removing first what a killed conversion into
    // target left. path() is empty when none could be made (logged).
    explicit WorkingFile(const QString& target);
    // Removes the file, unless it has taken another name (movedAway()), and then the
    // note, only when the file has gone: the note of a file that has taken another name
    // stays (see releaseNote()).
    ~WorkingFile();
    WorkingFile(const WorkingFile&) = delete;
    WorkingFile& operator=(const WorkingFile&) = delete;

    QString path() const { return file; }
    // The file has been given another name (the target's): it is no working file any more.
    void movedAway()
    {
        file.clear();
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
    QString target;
    QString note;
    QString file;
    // The note is this working file's.
    bool noted = false;
    // The file has taken its final name: the note stays.
    bool moved = false;
};
