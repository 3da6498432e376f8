#pragma once

#include <QList>
#include <QSharedPointer>
#include <QString>

class Task;

// The one rule for the files a task writes: which names and folders are fit, when a name
// is taken, and how a page title becomes a free name. The task applies it before it
// writes, the download page while the user edits.
//
// Names are compared in the form a task stores them: trimmed.
class TargetName
{
public:
    enum Verdict {
        Free,         // the name may be used
        Empty,        // nothing left after trimming
        Unfit,        // not a plain file name: "/", a control or direction character, "." or "..", too long
        TakenByTask,  // a task of the list already writes this name in this folder
        TakenByFile,  // a file of this name is already in the folder
    };

    // ".mp4" for the quality Video, else ".mp3".
    static QString extension(int quality);
    // The name as a task stores it.
    static QString normalised(const QString& name);
    // Folder text as typed: trimmed, without one trailing "/" ("/" itself stays).
    static QString folderPath(const QString& text);

    // text fit for a file name: each of > < | ? * / , \ " ' & @ : every control character
    // and every direction mark, embedding, override and isolate (U+061C, U+200E, U+200F,
    // U+202A to U+202E, U+2066 to U+2069) becomes a blank, then every run of white space
    // one blank. Other format characters (joiners, soft hyphens, tags) stay. Not trimmed.
    static QString sanitize(const QString& text);
    // name with each run of direction marks, embeddings, overrides and isolates made one
    // blank, then normalised; nothing else changes, and a name without them is given back
    // as it is. For names stored before these were taken out of titles.
    static QString withoutDirectionControls(const QString& name);

    // True when name, once normalised, is a plain file name (no "/", no control or direction
    // character, not "." or "..") of at most the longest length with the extension of quality.
    // The folder and the disk are not looked at.
    static bool isFit(const QString& name, int quality);
    // True when dir is an absolute path to an existing folder we may create files in.
    static bool isUsableFolder(const QString& dir);
    // True when a and b name the same folder (trailing and doubled separators, links).
    static bool sameFolder(const QString& a, const QString& b);

    // Whether name (normalised) may be given to a new task writing into dir at quality.
    // tasks are the tasks of the list; removed ones are expected to be left out.
    static Verdict check(const QString& name, const QString& dir, int quality,
                         const QList<QSharedPointer<Task> >& tasks);

    // The k-th name of the series a taken name is replaced by: name itself for k 1, else
    // name + " " + k, name cut at its end so that the whole fits the longest file name.
    static QString numbered(const QString& name, int k, int quality);
    // The last number propose() and the writing of a finished file try.
    static const int lastNumber = 99;

    // A name made from a page title (entities decoded, sanitised, cut to the longest
    // length) that check() finds free in dir; when it is taken, the first free of the
    // suffixes " 2" to " 99". When all of them are taken, the one with " 99".
    static QString propose(const QString& title, const QString& dir, int quality,
                           const QList<QSharedPointer<Task> >& tasks);
};
