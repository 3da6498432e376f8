#include "engine/task.h"

#include "engine/curlthreadfile.h"
#include "engine/ffmpegconvert.h"
#include "engine/log.h"
#include "engine/parsersfactory.h"
#include "engine/targetname.h"
#include "engine/tempfileholders.h"
#include "platform/desktop.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

namespace {

// How often the wait for the download looks at the stop request, in milliseconds.
const unsigned long stopCheckMs = 100;

// A hold on a temporary download for as long as it lives: the file is not removed
// meanwhile by other downloads of the same address letting go of it.
class DownloadHold
{
public:
    explicit DownloadHold(const QString& path) : path(path)
    {
        if (!path.isEmpty())
            TempFileHolders::acquire(path);
    }
    ~DownloadHold()
    {
        if (!path.isEmpty())
            TempFileHolders::release(path, remove);
    }
    DownloadHold(const DownloadHold&) = delete;
    DownloadHold& operator=(const DownloadHold&) = delete;

    // Whether the file goes when this was its last hold.
    bool remove = true;

private:
    const QString path;
};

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
    return dir + "/" + name + TargetName::extension(quality);
}

bool Task::hasSafeFileName() const
{
    return TargetName::isFit(name, quality) && !dir.contains(QChar(0)) && QDir::isAbsolutePath(dir);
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
    // downloads of the same address would remove it when they go. A task that ran before
    // in this start holds its file through its last download instead.
    DownloadHold earlierDownload(currentLoader() ? QString() : CurlThreadFile::tempFilePathFor(wanted.url));
    // A stop that is not a removal comes from shutdown: the file stays for the next start.
    const auto interrupted = [this, &earlierDownload] {
        earlierDownload.remove = lockedState() == Removed;
    };
    Parser::ParseResult result = Parser::NothingFound;
    const SmartParser fresh = ParsersFactory::createParser(wanted.page, &result, &stop);
    SmartParser previousParser = fresh;
    {
        QMutexLocker lock(&dataMutex);
        parser.swap(previousParser);
    }
    previousParser.reset();

    if (stop) {
        interrupted();
        return;
    }
    if (result != Parser::Success || !fresh) {
        finishRun(Failed);
        return;
    }

    const FormatInfo chosen = fresh->findFormat(wanted);
    QSharedPointer<CurlThreadFile> fileLoader(new CurlThreadFile());
    fileLoader->setOutputFile(QString(), 15, true);
    // A transfer may take as long as the link needs while bytes come; the attempts are
    // for transfers that got nowhere.
    fileLoader->loader.timeout_s = 0;
    fileLoader->loader.stall_timeout_ms = downloadStallMs;
    fileLoader->count_only_fruitless = true;
    chosen.applyTo(fileLoader->loader);
    QSharedPointer<CurlThreadFile> previousLoader = fileLoader;
    {
        QMutexLocker lock(&dataMutex);
        format = chosen;
        loader.swap(previousLoader);
    }
    // The previous run's download goes first, and with it a partial file of a reloaded
    // task, so that the new download starts from the beginning.
    previousLoader.reset();
    // Once the thread has ended: a stopped download's file stays for the next start,
    // unless the task was removed.
    const auto keepFileUnlessRemoved = [this, &fileLoader, &interrupted] {
        interrupted();
        fileLoader->remove_file_on_destroy = lockedState() == Removed;
    };

    if (stop) {
        keepFileUnlessRemoved();
        return;
    }
    fileLoader->start(QThread::NormalPriority);
    while (!fileLoader->wait(stopCheckMs)) {
        if (stop) {
            fileLoader->stop = true;
            fileLoader->wait();
            keepFileUnlessRemoved();
            return;
        }
    }

    if (fileLoader->failed) {
        // A download that ended short is never converted, whatever its last result code.
        Log() << "Task: download failed" << fileLoader->loader.result;
        finishRun(Failed);
    } else {
        const bool converted = FFMpegConvert::instance()->convert(fileLoader->filePath(), filePath(),
                                                                   quality, &stop);
        if (converted) {
            finishRun(Finished);
        } else if (!stop) {
            finishRun(Failed);
        } else {
            keepFileUnlessRemoved();
            return;
        }
    }
    Log() << "Task End";
}

QDataStream& operator<<(QDataStream& stream, const Task& task)
{
    stream << Task::magic << task.name << task.quality << task.dir << task.attempts << qint32(task.state)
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
