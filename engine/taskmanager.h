#pragma once

#include "engine/task.h"

#include <QHash>
#include <QUrl>
#include <QList>
#include <QMutex>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

// The process-wide owner of the task list: loads "tasks.dat" when created, hands out
// filtered copies of the list, picks the next task to start (one runs at a time) and
// keeps the file up to date. The file is reached through the run's data folder alone
// (AppPaths::dataFolder()): a run without it has no list, reads nothing and never writes
// the file, also when the folder appears later. Used from the GUI thread only; tasks change their states
// in their own threads. Whenever the list, a task's state or its download address changes,
// and whenever the file is written, it tells DownloadKeeper which downloads its tasks may
// still go on from; nothing asks it that.
//
// Lock order: mutex, then a task's own locks (stateMutex, dataMutex), then the keeper's.
//
// A removed task whose thread still runs leaves the list but is kept here, out of every
// result, until its thread has ended, so that no running thread is ever destroyed.
class TaskManager
{
public:
    // Loads the list and, when it was read whole from the data folder and the cache folder
    // is the list's own, locked by this run (AppPaths::ownsCacheFolder()), finishes the
    // tasks whose result took its name just before the program was killed and clears the
    // cache folder of what earlier runs left. runFiles: files in the cache folder that only
    // one run of the program uses (the player's copy of a track): a run that ends abruptly
    // leaves them, and they go with the start-up clean-up.
    static void create(const QStringList& runFiles = QStringList());
    static TaskManager* instance();
    static void destroy();

    // Writes "tasks.dat".
    void save();
    // -1: every task, finished first, then running, waiting, failed. 2: running, then
    // waiting. Any other value: the tasks in that state. In list order within a group.
    QList<QSharedPointer<Task> > tasks(int state);
    // The tasks still to do, waiting or running: what tasks(-1) holds less the failed
    // and finished ones, counted without building a list.
    int unfinishedCount();
    // A number that changes whenever a task joins or leaves the list (after the same
    // housekeeping as tasks()): while it stays the same, so do the list's tasks, though
    // not their states or their order.
    quint64 listVersion();
    // The next task to start, or null while a task runs.
    QSharedPointer<Task> nextTask();
    // Asks every running task to stop and waits for their threads to end, handling the
    // caller's events meanwhile. An interrupted task is waiting again and runs anew when
    // it is next started (at the next start of the program, for the shutdown).
    void stopRunning();
    // Appends a new waiting task.
    void addTask(const FormatInfo& format, const QString& name, const QString& dir, int quality);

    // Removed tasks whose thread has not ended yet.
    int retiringCount();

    // The task list file, and the names a list that could not be read whole is kept
    // under: the first free one of "tasks.dat.bad", "tasks.dat.bad.2", "tasks.dat.bad.3"...
    // An earlier one is never replaced. Paths for messages and tests: the files are
    // reached through the data folder alone.
    static QString filePath();
    static QString badFilePath(int number = 1);

private:
    explicit TaskManager(const QStringList& runFiles);
    ~TaskManager();
    // Stops every task and waits for their threads, then writes what changed; the first
    // step of destroy().
    void endTasks();
    TaskManager(const TaskManager&) = delete;
    TaskManager& operator=(const TaskManager&) = delete;

    // Reads the list; false when it was not read whole, or there is no data folder
    // (reached false). Only a missing file is an empty list. A file with a bad record, or
    // a link, a folder or anything else that is no file in its place (never followed), is
    // kept under a ".bad" name first; a file that can't be opened or read stays as it is.
    // The list is then not written in this run when it was not kept aside (writable
    // false), nor ever without the data folder.
    bool load();
    // The housekeeping every list operation starts with, mutex held: drops removed
    // tasks and lets go of retired ones whose thread has ended, moving them into released
    // for the caller to destroy after unlocking. True when the file needs writing: a task
    // was dropped or has reached a final state since the last write, or a running one has
    // a fresh download address (the download of the next start resumes is named after it).
    // Tells the keeper what the list still uses (unless the file needs writing, which tells
    // it then).
    bool removeDeleted(QList<QSharedPointer<Task> >& released);
    // Writes the file, when writable, and tells the keeper what the list still uses.
    void writeFile();
    bool write();
    // Tells DownloadKeeper the downloads each task may still go on from, by the states
    // and addresses the tasks have now and those the file stores.
    void tellKeeper();

    // Changed and read on the GUI thread under mutex.
    QList<QSharedPointer<Task> > taskList;
    quint64 version = 0;
    QMutex mutex;
    bool writable = true;
    // The data folder was reached at the start.
    bool reached = true;
    QList<QSharedPointer<Task> > retiring;
    // What the file last written holds of a task: its state and its download address.
    struct Saved
    {
        int state = -1;
        QUrl url;
    };
    static Saved savedOf(const Task& task);
    QHash<const Task*, Saved> saved;
    // What the file on the disk holds of each task (saved, once written; a failed write
    // leaves it), also of tasks that have left the list since.
    QHash<const Task*, Saved> stored;
};
