#include "engine/taskmanager.h"

#include "engine/curlthreadfile.h"
#include "engine/ffmpegconvert.h"
#include "engine/log.h"
#include "engine/tempfileholders.h"
#include "engine/singletoncheck.h"
#include "platform/apppaths.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSaveFile>
#include <QSet>

#include <atomic>
#include <cerrno>

namespace {
std::atomic<TaskManager*> instancePtr{nullptr};
// Guards instancePtr for downloadNeeded(), which any thread may call while the manager
// goes: destroy() clears the pointer under it before the manager is deleted.
QMutex instanceMutex;

// How long each wait for a stopping task lasts before the caller's events are handled.
const unsigned long stopWaitSliceMs = 20;

// The ".bad" names tried for a list that could not be read whole.
const int badFileNames = 100;

bool isFinal(int state)
{
    return state == Task::Failed || state == Task::Finished;
}

// The states of a task that may still go on from its download: the rule both the start-up
// clean-up and downloadNeeded() follow.
bool mayResume(int state)
{
    return state == Task::Waiting || state == Task::Running || state == Task::Failed;
}

// Keeps the list file that was not read whole under the first free ".bad" name beside it,
// never replacing an earlier one: as a new file (for this user only) of bytes, the whole
// file as read, when there are, else, or when that can't be written, the file itself is
// moved there. False when it could not be kept: the file must then stay as it is.
bool keepUnread(const QByteArray* bytes)
{
    for (int number = 1; number <= badFileNames; ++number) {
        const QString bad = TaskManager::badFilePath(number);
        if (bytes) {
            QFile copy(bad);
            if (AppPaths::openPrivateFile(copy, QIODevice::WriteOnly | QIODevice::NewOnly)) {
                bool written = copy.write(*bytes) == bytes->size() && copy.flush();
                copy.close();
                // On the disk before the list is written anew: a power cut must not leave
                // the new list and an empty copy of the old one.
                written = written && AppPaths::syncFile(bad) && AppPaths::syncFolder(QFileInfo(bad).path());
                if (written) {
                    Log() << "TaskManager: the file is kept as" << bad;
                    return true;
                }
                QFile::remove(bad);
                bytes = nullptr;
            } else if (errno != EEXIST) {
                bytes = nullptr;
            } else {
                continue;
            }
        }
        if (AppPaths::moveNoReplace(TaskManager::filePath(), bad)) {
            // The new name on the disk before a new list takes the old one.
            if (!AppPaths::syncFolder(QFileInfo(bad).path()))
                Log() << "TaskManager: can't write the folder of" << bad << "out to the disk";
            Log() << "TaskManager: the file is moved to" << bad;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    Log() << "TaskManager: can't keep" << TaskManager::filePath() << "aside; it is not written in this run";
    return false;
}

// Removes what earlier runs of the program left in the private folder and nothing can use
// any more: downloads that no stored task can resume (those of finished and removed
// tasks, and previews), conversion files of an ended run, the files only one run uses
// (runFiles), and the working files killed conversions of unlisted tasks left beside their
// targets. A waiting task (an interrupted one among them) keeps its download for its
// start, a failed one for a reload, and so does anything held in this process.
void removeLeftOvers(const QList<QSharedPointer<Task> >& tasks, const QStringList& runFiles)
{
    const QString dir = AppPaths::privateTempDir();
    if (dir.isEmpty())
        return;
    QSet<QString> resumable;
    QStringList targets;
    for (const QSharedPointer<Task>& task : tasks) {
        targets.append(task->filePath());
        if (mayResume(task->lockedState()))
            resumable.insert(CurlThreadFile::tempFilePathFor(task->formatInfo().url));
    }
    // The note of a download's version goes with the download.
    const QString noteSuffix = TempFileHolders::versionFileFor(QString());
    const QStringList patterns{CurlThreadFile::tempFilePattern(), CurlThreadFile::tempFilePattern() + noteSuffix,
                               FFMpegConvert::copyFilePattern()};
    QStringList leftOvers;
    for (const QString& name : QDir(dir).entryList(patterns, QDir::Files | QDir::System | QDir::Hidden))
        leftOvers.append(dir + "/" + name);
    for (const QString& path : runFiles) {
        if (QFileInfo(path).isFile())
            leftOvers.append(path);
    }
    for (const QString& path : qAsConst(leftOvers)) {
        QString download = path;
        if (download.endsWith(noteSuffix))
            download.chop(noteSuffix.size());
        if (resumable.contains(download) || TempFileHolders::inUse(download))
            continue;
        if (!QFile::remove(path))
            Log() << "TaskManager: can't remove the temporary file" << path;
    }
    // What killed conversions left of tasks no longer listed; a listed task's next
    // conversion, or its removal, takes care of its own.
    FFMpegConvert::removeLeftOversExcept(targets);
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
    // While its tasks end, the manager is whole and answers downloadNeeded(); then it
    // answers no more, before it goes.
    manager->endTasks();
    {
        QMutexLocker lock(&instanceMutex);
        instancePtr = nullptr;
    }
    delete manager;
}

TaskManager::TaskManager(const QStringList& runFiles)
{
    QMutexLocker lock(&mutex);
    // Downloads of tasks that were not read may be in the folder: it stays as it is. So
    // it does while another run uses it (one with other data sharing the cache folder).
    if (!load())
        Log() << "TaskManager: the task list was not read whole; the start-up clean-up of"
              << AppPaths::privateTempDir() << "is skipped";
    else if (!AppPaths::lockPrivateTempDir())
        Log() << "TaskManager: the private folder" << AppPaths::privateTempDir()
              << "is not locked for this run; its start-up clean-up is skipped";
    else
        removeLeftOvers(taskList, runFiles);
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
    // The tasks go here rather than with the members: one that goes may ask
    // downloadNeeded(), which no longer reaches this manager.
    QList<QSharedPointer<Task> > leaving;
    QMutexLocker listLock(&listMutex);
    leaving.swap(taskList);
}

QString TaskManager::filePath()
{
    return AppPaths::appDataDir() + "/tasks.dat";
}

QString TaskManager::badFilePath(int number)
{
    return filePath() + ".bad" + (number > 1 ? "." + QString::number(number) : QString());
}

bool TaskManager::downloadNeeded(const QString& path, const Task* asking)
{
    if (path.isEmpty())
        return false;
    QMutexLocker instanceLock(&instanceMutex);
    TaskManager* manager = instancePtr;
    if (!manager)
        return false;
    QMutexLocker lock(&manager->listMutex);
    for (const QSharedPointer<Task>& task : qAsConst(manager->taskList)) {
        if (task.data() != asking && mayResume(task->lockedState())
            && CurlThreadFile::tempFilePathFor(task->formatInfo().url) == path)
            return true;
    }
    return false;
}

bool TaskManager::load()
{
    const QString path = filePath();
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    QFile file(path);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        Log() << "TaskManager: can't read" << path << file.errorString();
        file.close();
        // Whatever it holds is the user's: it is moved aside, never replaced.
        writable = keepUnread(nullptr);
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
            writable = keepUnread(&bytes);
            return false;
        }
        QMutexLocker listLock(&listMutex);
        taskList.append(task);
        saved.insert(task.data(), savedOf(*task));
    }
    return true;
}

TaskManager::Saved TaskManager::savedOf(const Task& task)
{
    Saved what;
    what.state = task.lockedState();
    what.url = task.formatInfo().url;
    return what;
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
    if (!writable)
        return;
    AppPaths::ensureAppDataDir();
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly)) {
        Log() << "TaskManager: can't write" << filePath() << file.errorString();
        return;
    }
    // The list holds cookies: for this user only, whatever the mode of the file it replaces.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QDataStream out(&file);
    out.setVersion(QDataStream::Qt_4_6);
    for (const QSharedPointer<Task>& task : qAsConst(taskList))
        out << *task;
    // An unfinished write keeps the old file.
    if (!file.commit())
        Log() << "TaskManager: can't write" << filePath() << file.errorString();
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
        {
            QMutexLocker listLock(&listMutex);
            taskList.removeAt(i);
        }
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
    {
        QMutexLocker listLock(&listMutex);
        taskList.append(QSharedPointer<Task>(new Task(format, name, dir, quality)));
    }
    ++version;
    writeFile();
}

int TaskManager::retiringCount()
{
    QMutexLocker lock(&mutex);
    return retiring.size();
}
