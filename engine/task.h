#pragma once

#include "engine/formatinfo.h"
#include "engine/parser.h"

#include <QMutex>
#include <QSharedPointer>
#include <QString>
#include <QThread>

#include <atomic>

class CurlThreadFile;
class QDataStream;

// One download-and-convert job of the task list: a media format of a web page, the file
// name and folder the user chose, and the MP3 quality. Its thread parses the page again
// for fresh addresses, downloads the format and converts it into the target file.
//
// Tasks live in QSharedPointer<Task>; the task manager and the download rows share them.
// The GUI thread starts, reloads and removes a task and reads its texts; run() works in
// the task's own thread.
class Task : public QThread
{
    Q_OBJECT
public:
    enum State {
        Removed = 0,
        Waiting = 1,
        Running = 2,
        Failed = 3,
        Finished = 4,
    };
    enum Quality {
        Low = 0,
        Normal = 1,
        High = 2,
        Video = 4,
    };

    Task(const FormatInfo& format, const QString& name, const QString& dir, int quality,
         QObject* parent = nullptr);
    explicit Task(QObject* parent = nullptr);
    // Stops a run under way and waits for it; the run ends promptly.
    ~Task() override;

    void setState(int state);
    // The state read under stateMutex.
    int lockedState() const;

    // Back to waiting, for a failed task.
    void reload();
    // Marks the task removed and asks a run under way to stop.
    void remove();

    // 0 to 100: the download counts for 90, the last 10 once the whole job has ended.
    int progress() const;
    // What progress() gives for a loader at percent, while the task's thread runs or not.
    static int progressFor(int percent, bool running);
    QString stateText() const;
    QString qualityText() const;
    // The target file: dir + "/" + name + ".mp3" (".mp4" for the quality Video).
    QString filePath() const;
    // name, read safely while the task may run.
    QString currentName() const;
    // True when name and dir may be used to build a file to write: a name that
    // TargetName::isFit accepts, in an absolute folder.
    bool hasSafeFileName() const;
    // Shows the target file in the desktop's file manager.
    void openFolder() const;

    // Moves the task to running and starts its thread. A stored name holding direction
    // controls is cleaned of them first.
    void startDownload();

    // The chosen format; run() replaces it with the fresh one of its parse.
    FormatInfo formatInfo() const;
    void setFormatInfo(const FormatInfo& format);
    // The file download and the parser of the current or last run (null before the first).
    QSharedPointer<CurlThreadFile> currentLoader() const;
    SmartParser currentParser() const;

    // At the start, for a task stored waiting or failed: when the conversion into its
    // target had given its result its final name (a file under one of the names it may be
    // written to, but none of otherTargets, that is the very file the conversion noted),
    // the program ended before the list stored the task finished. The task takes that
    // name and has finished; true then. Where the file system tells no birth time nothing
    // is noted, and the task converts again into a second name.
    bool takeLeftResult(const QStringList& otherTargets);
    // Lets go of the note of the last conversion's result (WorkingFile::releaseNote): the
    // list has stored the task finished, or the task is removed.
    void releaseResultNote();

    // Opens and closes every stored record.
    static constexpr qint32 magic = qint32(0xEB2720D1);

    // A download transfer that receives nothing for this long, in milliseconds, is ended
    // (and tried again from where it stopped); one that moves is never cut, however long
    // it takes.
    static std::atomic<int> downloadStallMs;

    // The file name without extension. A run that finds a file of this name in the folder
    // when its result is ready writes under the next free name instead and stores that
    // here, under the lock currentName() takes: read it through currentName() while the
    // task may run.
    QString name;
    QString dir;
    qint32 quality = Low;
    // Written under stateMutex only.
    std::atomic<qint32> state{Waiting};
    qint32 attempts = 0;
    // Asks the running job to end; set by remove() and the destructor, and by the task
    // manager's stopRunning(), which clears it again once the run has ended.
    std::atomic<bool> stop{false};

    mutable QMutex stateMutex;
    QMutex runMutex;
    QMutex startMutex;

protected:
    void run() override;

private:
    // Sets the final state of a run, only while the task is still running: a task removed
    // meanwhile stays removed.
    void finishRun(int finalState);
    // The result went to written: its name becomes the task's when it differs.
    void takeWrittenName(const QString& written);
    // A name stored with direction controls in it loses them, when what is left is fit:
    // the file is written, and the list shows, the name without them.
    void takeCleanName();
    // The task's hold on its temporary download (DownloadKeeper), so that the download
    // stays while the task may resume it: taken when a run starts, kept when the run is
    // interrupted (for the next start), let go asking for the file's removal when the task
    // has finished, failed or is removed (the keeper keeps it while the list may still use
    // it). Touched by run() and, once it has ended, the destructor.
    void holdDownload(const QString& path);
    void releaseDownload(bool remove);
    // A run ends on a stop request: the download stays for the next start unless the
    // task was removed.
    void endInterrupted();
    QString heldDownload;
    // The target of the last conversion that wrote a result and that result's identity,
    // whose note stays until releaseResultNote(). Guarded by dataMutex.
    QString resultTarget;
    QByteArray resultIdentity;

    // Read by the GUI thread while run() replaces them (and name): guarded by dataMutex.
    FormatInfo format;
    QSharedPointer<CurlThreadFile> loader;
    SmartParser parser;
    mutable QMutex dataMutex;
};

// One record of the task list; the caller pins the stream's version.
QDataStream& operator<<(QDataStream& stream, const Task& task);
// Reads one record into task; true when it is good. A task read while it ran comes back
// waiting.
bool operator>>(QDataStream& stream, Task& task);
