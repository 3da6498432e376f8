#include "engine/taskmanager.h"

#include "engine/downloadkeeper.h"
#include "engine/ffmpegconvert.h"
#include "engine/log.h"
#include "engine/singletoncheck.h"
#include "engine/workingfile.h"
#include "platform/apppaths.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QMutexLocker>
#include <QSet>

#include <atomic>
#include <cerrno>
#include <unistd.h>

namespace {
std::atomic<TaskManager*> instancePtr{nullptr};

// How long each wait for a stopping task lasts before the caller's events are handled.
const unsigned long stopWaitSliceMs = 20;

// The ".bad" names tried for a list that could not be read whole.
const int badFileNames = 100;

bool isFinal(int state)
{
    return state == Task::Failed || state == Task::Finished;
}

// The states of a task that may still go on from its download.
bool mayResume(int state)
{
    return state == Task::Waiting || state == Task::Running || state == Task::Failed;
}

// The list's file in the data folder, and the ".bad" names beside it (see
// TaskManager::badFilePath()).
const QString listName = QStringLiteral("tasks.dat");
const QString badSuffix = QStringLiteral(".bad");

QString badName(int number)
{
    return listName + badSuffix + (number > 1 ? "." + QString::number(number) : QString());
}

// Keeps the list file that was not read whole under the first free ".bad" name beside it
// in folder, never replacing an earlier one: as a new file (for this user only) of bytes,
// the whole file as read, when there are, else, or when that can't be written, whatever
// has the list's name (a link itself, never what it leads to) is moved there. False when
// it could not be kept: the file must then stay as it is.
bool keepUnread(const FolderHandle& folder, const QByteArray* bytes)
{
    for (int number = 1; bytes && number <= badFileNames; ++number) {
        const QString bad = badName(number);
        const int fd = folder.createFile(bad);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            break;
        const FolderHandle::FileId made = FolderHandle::idOf(fd);
        QFile copy;
        bool written = FolderHandle::adopt(copy, fd, QIODevice::WriteOnly) && copy.write(*bytes) == bytes->size()
            && copy.flush() && fsync(copy.handle()) == 0;
        copy.close();
        // On the disk before the list is written anew: a power cut must not leave the new
        // list and an empty copy of the old one.
        written = written && folder.sync();
        if (written) {
            Log() << "TaskManager: the file is kept as" << folder.filePath(bad);
            return true;
        }
        folder.removeIfSame(bad, made);
        break;
    }
    const QString bad = folder.moveAside(listName, badSuffix, badFileNames);
    if (!bad.isEmpty()) {
        // The new name on the disk before a new list takes the old one.
        if (!folder.sync())
            Log() << "TaskManager: can't write the folder of" << folder.filePath(bad) << "out to the disk";
        Log() << "TaskManager: the file is moved to" << folder.filePath(bad);
        return true;
    }
    Log() << "TaskManager: can't keep" << TaskManager::filePath() << "aside; it is not written in this run";
    return false;
}

} // namespace

void TaskManager::create(const QStringList& runFiles)
{
    QUILLMOOR_CHECK(!instancePtr);
    instancePtr = new TaskManager(runFiles);
}

TaskManager* TaskManager::instance()
{
    QUILLMOOR_CHECK(instancePtr);
    return instancePtr;
}

void TaskManager::destroy()
{
    QUILLMOOR_CHECK(instancePtr);
    TaskManager* manager = instancePtr;
    manager->endTasks();
    instancePtr = nullptr;
    delete manager;
}

TaskManager::TaskManager(const QStringList& runFiles)
{
    QMutexLocker lock(&mutex);
    const bool whole = load();
    tellKeeper();
    // Downloads and notes of tasks that were not read may be in the cache folder: it stays
    // as it is. So it does when it is not the list's own, locked by this run (a stand-in
    // of the run's own holds nothing of earlier runs).
    const QString cache = AppPaths::cacheFolder().path();
    if (!reached) {
        Log() << "TaskManager: no data folder, no task list; the start-up clean-up of" << cache << "is skipped";
        return;
    }
    if (!whole) {
        Log() << "TaskManager: the task list was not read whole; the start-up clean-up of" << cache << "is skipped";
        return;
    }
    if (!AppPaths::ownsCacheFolder()) {
        Log() << "TaskManager: the cache folder" << cache
              << "is not this list's own, locked for this run; its start-up clean-up is skipped";
        return;
    }
    // The targets whose working files may still be of use, as stored: a task that takes
    // its left result below keeps the note of it until the list says it has finished. A
    // task stored finished has no more use for the note of its conversion: one whose
    // removal failed in an earlier run is tried again (the file it names goes only while
    // it is still the very file noted, a working file that never took the target's name).
    QStringList targets;
    for (const QSharedPointer<Task>& task : qAsConst(taskList)) {
        if (task->lockedState() != Task::Finished)
            targets.append(task->filePath());
    }
    // A conversion that gave its result its final name just before the program was
    // killed, while the list still stores its task unfinished: the task has finished, and
    // the list says so before the note of the result goes (and, by the list, its
    // download). Before anything converts again.
    bool tookResults = false;
    for (const QSharedPointer<Task>& task : qAsConst(taskList)) {
        QStringList others;
        for (const QSharedPointer<Task>& other : qAsConst(taskList)) {
            if (other != task)
                others.append(other->filePath());
        }
        tookResults = task->takeLeftResult(others) || tookResults;
    }
    if (tookResults)
        writeFile();
    DownloadKeeper::clearLeftOvers(runFiles, FFMpegConvert::copyFilePattern());
    // What killed conversions left of tasks no longer listed; a listed task's next
    // conversion, or its removal, takes care of its own.
    WorkingFile::removeLeftOversExcept(targets);
}

void TaskManager::endTasks()
{
    // No task may run on after the manager (and the services it calls) are gone: stop
    // them all first, then wait. Each run ends promptly once asked.
    QList<QSharedPointer<Task> > released;
    QMutexLocker lock(&mutex);
    const QList<QSharedPointer<Task> > all = taskList + retiring;
    for (const QSharedPointer<Task>& task : all)
        task->stop = true;
    for (const QSharedPointer<Task>& task : all)
        task->wait();
    // A task that ended or was removed since the last write (during shutdown, say) is
    // written as it is now.
    if (removeDeleted(released))
        writeFile();
}

TaskManager::~TaskManager()
{
    // The tasks let go of their downloads first; what the list could still use stays for
    // the next start.
    taskList.clear();
    retiring.clear();
    DownloadKeeper::endListUses();
}

QString TaskManager::filePath()
{
    return AppPaths::appDataDir() + "/" + listName;
}

QString TaskManager::badFilePath(int number)
{
    return AppPaths::appDataDir() + "/" + badName(number);
}

bool TaskManager::load()
{
    const QString path = filePath();
    const FolderHandle folder = AppPaths::dataFolder();
    if (!folder.isOpen()) {
        // The folder may be on a disk that is not there yet: the list in it is the user's
        // all the same. Nothing is read, and this run writes no list, also when the folder
        // appears later.
        reached = false;
        writable = false;
        Log() << "TaskManager: no data folder in this run (" + AppPaths::dataFolderError() + "); no task list is read, and"
              << path << "is not written";
        return false;
    }
    // What a write cut short by the program's end left.
    folder.removeUnfinished(listName);
    QFile file;
    QByteArray bytes;
    int fd = folder.openFile(listName, FolderHandle::Access::Read);
    // A file of another user's (the data folder may be a link to one a group shares) is
    // no list of this user's.
    if (fd >= 0 && !FolderHandle::isOwn(fd)) {
        ::close(fd);
        fd = -1;
        errno = EPERM;
    }
    const bool opened = FolderHandle::adopt(file, fd, QIODevice::ReadOnly);
    const int openError = opened ? 0 : errno;
    // Only "no such file" means there is no list yet; a link in its place is never followed.
    if (!opened && openError == ENOENT)
        return true;
    if (opened)
        bytes = file.readAll();
    if (!opened || file.error() != QFileDevice::NoError) {
        Log() << "TaskManager: can't read" << path << (opened ? file.errorString() : qt_error_string(openError));
        file.close();
        // A link (which may lead to any file of the user's), a folder, a file of another
        // user's or anything else that is no file of the user's in the list's place is kept
        // aside under a ".bad" name, like a damaged list. A list that can't be read now (a
        // disk error, no permission, no handle free) may well be read at the next start: it
        // stays as it is, and is not written in this run.
        if (openError == ELOOP || openError == EISDIR || openError == ENXIO || openError == EPERM) {
            writable = keepUnread(folder, nullptr);
        } else {
            writable = false;
            Log() << "TaskManager: the task list is not written in this run";
        }
        return false;
    }
    file.close();
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_4_6);
    while (!in.atEnd()) {
        QSharedPointer<Task> task(new Task());
        if (!(in >> *task)) {
            // What follows the bad record is lost at the next write: keep the file aside.
            Log() << "TaskManager: bad record in" << path << "at" << qint64(in.device()->pos());
            // The file holds the tasks read so far as they were read (or its copy aside
            // does): a task of them that finishes keeps its download until a list that
            // says so is written, which may be never in this run.
            stored = saved;
            writable = keepUnread(folder, &bytes);
            return false;
        }
        taskList.append(task);
        saved.insert(task.data(), savedOf(*task));
    }
    stored = saved;
    return true;
}

TaskManager::Saved TaskManager::savedOf(const Task& task)
{
    Saved what;
    what.state = task.lockedState();
    what.url = task.formatInfo().url;
    return what;
}

void TaskManager::tellKeeper()
{
    // A task's downloads: at the address it has now and at the one the file stores, which
    // a start after an abrupt end goes on from. It may use them while it may go on by
    // its state now or by the state the file stores: a finished task's download stays
    // until the file says it has finished.
    DownloadKeeper::ListUses uses;
    QSet<const Task*> listed;
    for (const QSharedPointer<Task>& task : qAsConst(taskList)) {
        listed.insert(task.data());
        const auto last = stored.constFind(task.data());
        const bool resumable = mayResume(task->lockedState()) || (last != stored.cend() && mayResume(last->state));
        if (!resumable)
            continue;
        QStringList& paths = uses[task.data()];
        paths.append(DownloadKeeper::pathFor(task->formatInfo().url));
        if (last != stored.cend())
            paths.append(DownloadKeeper::pathFor(last->url));
    }
    // Tasks that left the list while the file still holds them.
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        if (!listed.contains(it.key()) && mayResume(it->state))
            uses[it.key()].append(DownloadKeeper::pathFor(it->url));
    }
    DownloadKeeper::setListUses(uses);
}

void TaskManager::writeFile()
{
    // The states this write is for: a final state needs no second write, and a write
    // that fails is not tried (and logged) again on every look at the list until a task
    // changes; save() writes whatever the states.
    saved.clear();
    for (const QSharedPointer<Task>& task : qAsConst(taskList))
        saved.insert(task.data(), savedOf(*task));
    // The file that could not be read whole stays as it is.
    if (writable && write()) {
        stored = saved;
        // A finished result's note is of no more use once the list says so.
        for (const QSharedPointer<Task>& task : qAsConst(taskList)) {
            if (saved.value(task.data()).state == Task::Finished)
                task->releaseResultNote();
        }
    }
    tellKeeper();
}

bool TaskManager::write()
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_6);
    for (const QSharedPointer<Task>& task : qAsConst(taskList))
        out << *task;
    // The list holds cookies: for this user only, whatever the mode of the file it
    // replaces. An unfinished write keeps the old file; a link at the name is replaced,
    // never written through.
    if (!AppPaths::dataFolder().replaceContents(listName, bytes)) {
        const int error = errno;
        Log() << "TaskManager: can't write" << filePath() << qt_error_string(error);
        return false;
    }
    return true;
}

bool TaskManager::removeDeleted(QList<QSharedPointer<Task> >& released)
{
    bool changed = false;
    for (int i = 0; i < taskList.size();) {
        const QSharedPointer<Task> task = taskList.at(i);
        if (task->lockedState() != Task::Removed) {
            ++i;
            continue;
        }
        taskList.removeAt(i);
        ++version;
        saved.remove(task.data());
        // A running thread must not be destroyed: its task waits here until it has ended.
        if (task->isRunning())
            retiring.append(task);
        else
            released.append(task);
        changed = true;
    }
    for (int i = 0; i < retiring.size();) {
        if (retiring.at(i)->isRunning())
            ++i;
        else
            released.append(retiring.takeAt(i));
    }
    for (const QSharedPointer<Task>& task : qAsConst(taskList)) {
        const int state = task->lockedState();
        const Saved last = saved.value(task.data());
        if (isFinal(state) && last.state != state)
            changed = true;
        else if (state == Task::Running && task->formatInfo().url != last.url)
            changed = true;
    }
    // Tasks that left the list, or downloads a task no longer uses (its state changed).
    if (!changed)
        tellKeeper();
    return changed;
}

void TaskManager::save()
{
    QList<QSharedPointer<Task> > released;
    QMutexLocker lock(&mutex);
    removeDeleted(released);
    writeFile();
}

QList<QSharedPointer<Task> > TaskManager::tasks(int state)
{
    QList<QSharedPointer<Task> > released;
    QMutexLocker lock(&mutex);
    if (removeDeleted(released))
        writeFile();

    // The groups of the result, in the order they are joined.
    QList<int> order;
    if (state == -1)
        order = {Task::Finished, Task::Running, Task::Waiting, Task::Failed};
    else if (state == Task::Running)
        order = {Task::Running, Task::Waiting};
    else
        order = {state};

    QList<QList<QSharedPointer<Task> > > groups;
    for (int i = 0; i < order.size(); ++i)
        groups.append(QList<QSharedPointer<Task> >());
    for (const QSharedPointer<Task>& task : qAsConst(taskList)) {
        const int group = order.indexOf(task->lockedState());
        if (group >= 0)
            groups[group].append(task);
    }
    QList<QSharedPointer<Task> > result;
    for (const QList<QSharedPointer<Task> >& group : qAsConst(groups))
        result += group;
    return result;
}

quint64 TaskManager::listVersion()
{
    QList<QSharedPointer<Task> > released;
    QMutexLocker lock(&mutex);
    if (removeDeleted(released))
        writeFile();
    return version;
}

int TaskManager::unfinishedCount()
{
    QMutexLocker lock(&mutex);
    int count = 0;
    for (const QSharedPointer<Task>& task : qAsConst(taskList)) {
        const int state = task->lockedState();
        count += state == Task::Waiting || state == Task::Running;
    }
    return count;
}

QSharedPointer<Task> TaskManager::nextTask()
{
    QList<QSharedPointer<Task> > released;
    QMutexLocker lock(&mutex);
    if (removeDeleted(released))
        writeFile();

    // A removed task still ending its run counts as running.
    if (!retiring.isEmpty())
        return QSharedPointer<Task>();
    QList<int> states;
    for (const QSharedPointer<Task>& task : qAsConst(taskList))
        states.append(task->lockedState());
    if (states.contains(Task::Running))
        return QSharedPointer<Task>();
    for (int k = 0; k < 4; ++k) {
        for (int i = 0; i < taskList.size(); ++i) {
            if (states.at(i) == Task::Waiting && taskList.at(i)->attempts == k)
                return taskList.at(i);
        }
    }
    return QSharedPointer<Task>();
}

void TaskManager::stopRunning()
{
    QList<QSharedPointer<Task> > running;
    {
        QMutexLocker lock(&mutex);
        for (const QSharedPointer<Task>& task : qAsConst(taskList)) {
            if (task->isRunning()) {
                task->stop = true;
                running.append(task);
            }
        }
    }
    // Each run looks at its stop flag at least every 100 ms.
    for (const QSharedPointer<Task>& task : qAsConst(running)) {
        while (!task->wait(stopWaitSliceMs)) {
            if (QCoreApplication::instance())
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
        // A stopped run leaves its task running; a removed task stays removed.
        const int state = task->lockedState();
        if (state == Task::Running)
            task->setState(Task::Waiting);
        if (state != Task::Removed)
            task->stop = false;
    }
}

void TaskManager::addTask(const FormatInfo& format, const QString& name, const QString& dir, int quality)
{
    QList<QSharedPointer<Task> > released;
    QMutexLocker lock(&mutex);
    removeDeleted(released);
    taskList.append(QSharedPointer<Task>(new Task(format, name, dir, quality)));
    ++version;
    writeFile();
}

int TaskManager::retiringCount()
{
    QMutexLocker lock(&mutex);
    return retiring.size();
}
