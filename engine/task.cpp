#include "engine/task.h"

#include "engine/curlthreadfile.h"
#include "engine/downloadkeeper.h"
#include "engine/ffmpegconvert.h"
#include "engine/log.h"
#include "engine/parsersfactory.h"
#include "engine/targetname.h"
#include "engine/workingfile.h"
#include "platform/desktop.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

namespace {

// How often the wait for the download looks at the stop request, in milliseconds.
const unsigned long stopCheckMs = 100;

} // namespace

std::atomic<int> Task::downloadStallMs{60000};

Task::Task(const FormatInfo& format, const QString& name, const QString& dir, int quality, QObject* parent)
    : QThread(parent), name(name), dir(dir), quality(quality), format(format)
{
}

Task::Task(QObject* parent) : QThread(parent)
{
}

Task::~Task()
{
    // run() looks at stop at least every 100 ms and hands it on to the parse, the
    // download and the conversion, so this wait is short.
    stop = true;
    wait();
    const bool removed = lockedState() == Removed;
    // What a conversion of an earlier start that was killed left beside the target goes
    // with a removed task too.
    if (removed) {
        WorkingFile::removeLeftOver(filePath());
        releaseResultNote();
    }
    // A removed task that did not run in this start takes its download, left by an
    // earlier one, with it too, unless something else holds it.
    if (removed && heldDownload.isEmpty())
        holdDownload(CurlThreadFile::tempFilePathFor(format.url));
    releaseDownload(removed);
}

void Task::setState(int newState)
{
    QMutexLocker lock(&stateMutex);
    state = newState;
}

int Task::lockedState() const
{
    QMutexLocker lock(&stateMutex);
    return state;
}

void Task::finishRun(int finalState)
{
    QMutexLocker lock(&stateMutex);
    if (state == Running)
        state = finalState;
}

void Task::holdDownload(const QString& path)
{
    if (path.isEmpty())
        return;
    DownloadKeeper::acquire(path, this);
    heldDownload = path;
}

void Task::releaseDownload(bool remove)
{
    if (heldDownload.isEmpty())
        return;
    DownloadKeeper::release(heldDownload, remove);
    heldDownload.clear();
}

void Task::endInterrupted()
{
    if (lockedState() == Removed)
        releaseDownload(true);
}

void Task::takeWrittenName(const QString& written)
{
    const QString extension = TargetName::extension(quality);
    QString writtenName = QFileInfo(written).fileName();
    if (written.isEmpty() || written == filePath() || !writtenName.endsWith(extension))
        return;
    writtenName.chop(extension.size());
    Log() << "Task: a file named" << filePath() << "came meanwhile; the result is" << written;
    QMutexLocker lock(&dataMutex);
    name = writtenName;
}

bool Task::takeLeftResult(const QStringList& otherTargets)
{
    const int stored = lockedState();
    if ((stored != Waiting && stored != Failed) || !hasSafeFileName())
        return false;
    const QString target = filePath();
    QStringList names = FFMpegConvert::resultNames(target, quality);
    for (const QString& other : otherTargets)
        names.removeAll(other);
    QByteArray identity;
    const QString result = WorkingFile::movedTo(target, names, &identity);
    if (result.isEmpty())
        return false;
    Log() << "Task: the result of" << target << "was written as" << result << "before the program ended";
    {
        QMutexLocker lock(&dataMutex);
        resultTarget = target;
        resultIdentity = identity;
    }
    takeWrittenName(result);
    setState(Finished);
    return true;
}

void Task::releaseResultNote()
{
    QString target;
    QByteArray identity;
    {
        QMutexLocker lock(&dataMutex);
        target.swap(resultTarget);
        identity.swap(resultIdentity);
    }
    WorkingFile::releaseNote(target, identity);
}

void Task::takeCleanName()
{
    const QString stored = currentName();
    const QString cleaned = TargetName::withoutDirectionControls(stored);
    if (cleaned == stored || !TargetName::isFit(cleaned, quality))
        return;
    Log() << "Task: the direction controls of the name" << stored << "are left out:" << cleaned;
    QMutexLocker lock(&dataMutex);
    name = cleaned;
}

void Task::reload()
{
    setState(Waiting);
    attempts = 0;
}

void Task::remove()
{
    setState(Removed);
    stop = true;
}

FormatInfo Task::formatInfo() const
{
    QMutexLocker lock(&dataMutex);
    return format;
}

void Task::setFormatInfo(const FormatInfo& newFormat)
{
    QMutexLocker lock(&dataMutex);
    format = newFormat;
}

QSharedPointer<CurlThreadFile> Task::currentLoader() const
{
    QMutexLocker lock(&dataMutex);
    return loader;
}

SmartParser Task::currentParser() const
{
    QMutexLocker lock(&dataMutex);
    return parser;
}

int Task::progressFor(int percent, bool running)
{
    const int p = qBound(0, percent, 100) * 9 / 10;
    return (p == 90 && !running) ? 100 : p;
}

int Task::progress() const
{
    const QSharedPointer<CurlThreadFile> fileLoader = currentLoader();
    if (!fileLoader)
        return 0;
    // The share the file holds: a download that finds its file complete already (from an
    // earlier run or the download dialog's preview) transfers nothing, and the loader's
    // own count stays at 0.
    int percent = fileLoader->percent;
    const qint64 total = fileLoader->total_size;
    const QString path = fileLoader->filePath();
    if (total > 0 && !path.isEmpty())
        percent = qMax(percent, int(qBound<qint64>(0, QFileInfo(path).size() * 100 / total, 100)));
    return progressFor(percent, isRunning());
}

QString Task::stateText() const
{
    switch (state) {
    case Waiting:
        return tr("Wait");
    case Running:
        return QString::number(progress()) + "%";
    case Failed:
        return tr("Error ");
    case Finished:
        return tr("Downloaded");
    default:
        return QStringLiteral("Undefined Type");
    }
}

QString Task::qualityText() const
{
    switch (quality) {
    case Low:
        return tr("Low");
    case Normal:
        return tr("Normal");
    case High:
        return tr("High");
    case Video:
        return tr("Video");
    default:
        return QStringLiteral("Undefined");
    }
}

QString Task::filePath() const
{
    return dir + "/" + currentName() + TargetName::extension(quality);
}

QString Task::currentName() const
{
    QMutexLocker lock(&dataMutex);
    return name;
}

bool Task::hasSafeFileName() const
{
    return TargetName::isFit(currentName(), quality) && !dir.contains(QChar(0)) && QDir::isAbsolutePath(dir);
}

void Task::openFolder() const
{
    Desktop::instance()->showInFolder(filePath());
}

void Task::startDownload()
{
    const int current = lockedState();
    Log() << "Task::startDownload() " << formatInfo().title << attempts << current;

    QMutexLocker lock(&startMutex);
    if (isRunning()) {
        if (current == Running)
            return;
        // The last run has set its final state and is returning: let it end, or the
        // start below would do nothing and leave the task running for ever.
        wait();
    }
    // Before the state changes: the row that shows the task running shows the new name.
    takeCleanName();
    setState(Running);
    start(QThread::LowPriority);
}

void Task::run()
{
    Log() << "Task Run Start";
    QMutexLocker runLock(&runMutex);
    Log() << "Task 1";

    if (!hasSafeFileName()) {
        Log() << "Task: refused to write the target file" << filePath();
        finishRun(Failed);
        return;
    }

    const FormatInfo wanted = formatInfo();
    // The download of an earlier start that did not finish (the program was closed or
    // ended otherwise) is resumed: its file is held through the page check, whose probe
    // downloads of the same address would remove it when they go.
    if (heldDownload.isEmpty())
        holdDownload(CurlThreadFile::tempFilePathFor(wanted.url));
    Parser::ParseResult result = Parser::NothingFound;
    const SmartParser fresh = ParsersFactory::createParser(wanted.page, &result, &stop);
    SmartParser previousParser = fresh;
    {
        QMutexLocker lock(&dataMutex);
        parser.swap(previousParser);
    }
    previousParser.reset();

    if (stop) {
        endInterrupted();
        return;
    }
    if (result != Parser::Success || !fresh) {
        // The download stays for a reload: the page may well answer again.
        finishRun(Failed);
        return;
    }

    const FormatInfo chosen = fresh->findFormat(wanted);
    // A fresh address names another file. Sites sign their addresses anew on every visit:
    // what the old address brought goes on at the new one, where the download compares it
    // before it continues it. Bytes that something else uses (another task of the list
    // among them) stay under their name, and the task begins anew.
    const QString downloadPath = CurlThreadFile::tempFilePathFor(chosen.url);
    if (downloadPath != heldDownload) {
        if (!heldDownload.isEmpty() && DownloadKeeper::moveHeld(heldDownload, downloadPath, this)) {
            Log() << "Task: the download goes on at the fresh address" << chosen.url.toString();
            heldDownload = downloadPath;
        } else {
            releaseDownload(true);
            holdDownload(downloadPath);
        }
    }
    // The task holds the file itself, also past the loader.
    QSharedPointer<CurlThreadFile> fileLoader(new CurlThreadFile());
    fileLoader->setOutputFile(QString(), 15, false);
    // A transfer may take as long as the link needs while bytes come; the attempts are
    // for transfers that got nowhere.
    fileLoader->loader.timeout_s = 0;
    fileLoader->loader.stall_timeout_ms = downloadStallMs;
    fileLoader->count_only_fruitless = true;
    // Nothing else downloads into the file until the conversion has a file of its own.
    fileLoader->keep_address = true;
    chosen.applyTo(fileLoader->loader);
    QSharedPointer<CurlThreadFile> previousLoader = fileLoader;
    {
        QMutexLocker lock(&dataMutex);
        format = chosen;
        loader.swap(previousLoader);
    }
    previousLoader.reset();

    if (stop) {
        endInterrupted();
        return;
    }
    fileLoader->start(QThread::NormalPriority);
    while (!fileLoader->wait(stopCheckMs)) {
        if (stop) {
            fileLoader->stop = true;
            fileLoader->wait();
            fileLoader->releaseAddress();
            endInterrupted();
            return;
        }
    }

    if (fileLoader->failed) {
        // A download that ended short is never converted, whatever its last result code.
        // What it got stays for a reload, which goes on from there.
        Log() << "Task: download failed" << fileLoader->loader.result;
        finishRun(Failed);
        Log() << "Task End";
        return;
    }
    QString written;
    QByteArray identity;
    FFMpegConvert::Failure failure = FFMpegConvert::Failure::None;
    // Where no hard links can be made, the conversion copies the download first: a probe
    // of the address that began the file again meanwhile would leave a short copy.
    const bool converted = FFMpegConvert::instance()->convert(fileLoader->filePath(), filePath(), quality, &stop,
                                                               &written, &failure,
                                                               [&fileLoader] { fileLoader->releaseAddress(); },
                                                               &identity);
    if (!converted && (stop || failure == FFMpegConvert::Failure::Stopped)) {
        // Stopped: the task was removed, or the program ends, whether its shutdown asked
        // the task or raised the conversion's abort first. The download stays for the next
        // start.
        if (!stop)
            finishRun(Waiting);
        endInterrupted();
        return;
    }
    if (!converted && (failure == FFMpegConvert::Failure::Output || failure == FFMpegConvert::Failure::CutShort)) {
        // The result could not be written (a full disk, no free name), or the system
        // failed the conversion (a read error, no memory, no MP3 encoder): the download
        // is whole and good, and stays for a reload, which converts it without fetching
        // it again. A download whole by the server's length whose media is cut short stays
        // too: keeping it costs nothing, and a reload tries again.
        finishRun(Failed);
        Log() << "Task End";
        return;
    }
    if (converted) {
        // The result keeps the note of its working file until the list stores the task
        // finished: a program killed before then finds it at its next start. Its identity
        // is the one noted, of the very file written, whatever has its name by now.
        const QString target = filePath();
        {
            QMutexLocker lock(&dataMutex);
            resultTarget = target;
            resultIdentity = identity;
        }
        // The name first: the list is written once the task has finished.
        takeWrittenName(written);
        finishRun(Finished);
    } else {
        finishRun(Failed);
    }
    // Converted, or a whole download that can't be converted: it is of no more use. The
    // keeper keeps it until the list has stored the task's final state.
    releaseDownload(true);
    Log() << "Task End";
}

QDataStream& operator<<(QDataStream& stream, const Task& task)
{
    stream << Task::magic << task.currentName() << task.quality << task.dir << task.attempts << qint32(task.state)
           << task.formatInfo() << Task::magic;
    return stream;
}

bool operator>>(QDataStream& stream, Task& task)
{
    qint32 first = 0;
    qint32 attempts = 0;
    qint32 state = 0;
    qint32 last = 0;
    FormatInfo format;
    stream >> first >> task.name >> task.quality >> task.dir >> attempts >> state;
    task.setState(state);
    const bool formatGood = stream >> format;
    task.setFormatInfo(format);
    if (!formatGood)
        return false;
    stream >> last;
    task.attempts = attempts;
    if (first != last)
        return false;
    if (state == Task::Running)
        task.setState(Task::Waiting);
    return true;
}
