#include "engine/curlloader.h"
#include "engine/curlthreadfile.h"
#include "engine/ffmpegconvert.h"
#include "engine/log.h"
#include "engine/downloadkeeper.h"
#include "engine/taskmanager.h"
#include "platform/apppaths.h"
#include "player/playwidget.h"
#include "tests/support/killedconversion.h"
#include "tests/support/mediafixtures.h"
#include "tests/support/ordinaryrights.h"
#include "tests/support/plantednames.h"
#include "tests/support/taskfixtures.h"
#include "tests/support/testfiles.h"
#include "tests/support/testpages.h"
#include "tests/support/testserver.h"
#include "tests/support/unreachabledatafolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The manager for the length of one test; its destruction stops and waits for every task.
struct ManagerScope {
    explicit ManagerScope(const QStringList& runFiles = QStringList()) { TaskManager::create(runFiles); }
    ~ManagerScope() { TaskManager::destroy(); }
    TaskManager* operator->() const { return TaskManager::instance(); }
};

QByteArray record(const QString& name, int state, int attempts = 0)
{
    Task task(TaskFixtures::format("http://127.0.0.1:9/"), name, "/music", Task::Normal);
    task.setState(state);
    task.attempts = attempts;
    return TaskFixtures::record(task);
}

// The media address of the task named name in the tests that give tasks one.
QUrl mediaAddress(const QString& name)
{
    return QUrl("http://videos.example/" + name + ".mp4");
}

QString downloadOf(const QString& name)
{
    return CurlThreadFile::tempFilePathFor(mediaAddress(name));
}

// A task of the page "name" that downloads mediaAddress(media).
QSharedPointer<Task> taskWithMedia(const QString& name, int state, const QString& media)
{
    FormatInfo format = TaskFixtures::format("http://127.0.0.1:9/" + name);
    format.url = mediaAddress(media);
    QSharedPointer<Task> task(new Task(format, name, "/music", Task::Normal));
    task->setState(state);
    return task;
}

// "name:state" of every record of "tasks.dat", in file order; "bad" when one is damaged,
// "missing" without the file.
QString storedTasks()
{
    if (!QFile::exists(TaskManager::filePath()))
        return "missing";
    bool whole = false;
    QStringList result;
    for (const QSharedPointer<Task>& task : TaskFixtures::stored(&whole))
        result << task->name + ":" + QString::number(task->state);
    return whole ? result.join(',') : "bad";
}

// The notes of working files in the cache folder.
QStringList notes()
{
    return QDir(AppPaths::cacheFolder().path()).entryList({"part_*.note"}, QDir::Files);
}

QString names(const QList<QSharedPointer<Task> >& tasks)
{
    QString result;
    for (const QSharedPointer<Task>& task : tasks)
        result += task->name;
    return result;
}

} // namespace

class TestTaskManager : public QObject
{
    Q_OBJECT

    TestServer server;
    QByteArray dataHome;

    // Adds tasks A to E in the states 3, 1, 4, 2, 1.
    static void addLettered(ManagerScope& manager)
    {
        const QString letters = "ABCDE";
        const int states[] = {3, 1, 4, 2, 1};
        for (const QChar& letter : letters)
            manager->addTask(TaskFixtures::format("http://127.0.0.1:9/"), letter, "/music", Task::Normal);
        const QList<QSharedPointer<Task> > all = manager->tasks(-1);
        for (int i = 0; i < all.size(); ++i)
            all.at(i)->setState(states[i]);
    }

    // The media address of each page made by addPage.
    QHash<QString, QString> mediaOfPage;

    QString addPage(const QString& name, const QString& mediaPath)
    {
        server.addFile(name, TestPages::withVideo("Long", server.url(mediaPath)));
        mediaOfPage.insert(server.url("/" + name), server.url(mediaPath));
        return server.url("/" + name);
    }

    QString mediaOf(const QString& page) const { return mediaOfPage.value(page); }

    // Two seconds of sound: quick to convert.
    QString shortSource() const { return server.root() + "/short.wav"; }

private slots:
    void initTestCase()
    {
        CurlLoader::globalInit();
        dataHome = qgetenv("XDG_DATA_HOME");
        QVERIFY(AppPaths::dataFolder().isOpen());
        QVERIFY(server.start());
        // Five minutes of sound behind a tiny picture: quick to fetch, slow to convert.
        QVERIFY(MediaFixtures::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=1:duration=300",
                                       "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=300",
                                       "-ac", "2", "-c:v", "flv1", "-c:a", "libmp3lame", "-b:a", "64k",
                                       "-shortest", server.root() + "/long.flv"}));
        server.addFile("stalled.html", QByteArray(50000, ' '));
        QVERIFY(MediaFixtures::toneAudio(shortSource(), 2.0));
        FFMpegConvert::create();
    }

    void cleanupTestCase() { FFMpegConvert::destroy(); }

    void init()
    {
        // A test points to another data folder: each begins as a new run.
        qputenv("XDG_DATA_HOME", dataHome);
        AppPaths::forgetFolders();
        QVERIFY(AppPaths::dataFolder().isOpen());
        QFile::remove(TaskManager::filePath());
        QDir(TaskManager::filePath()).removeRecursively();
        for (int number = 1; number <= 3; ++number) {
            const QString bad = TaskManager::badFilePath(number);
            TestFiles::setMode(bad, 0700);
            QFile::remove(bad);
            QDir(bad).removeRecursively();
        }
    }

    // What earlier runs left in the private folder: downloads that a stored task can still
    // resume (at its start or on a reload) stay, the rest goes.
    void leftOversGoAtStart()
    {
        QList<QSharedPointer<Task> > stored;
        for (const auto& entry : QList<QPair<QString, int> >{{"waiting", Task::Waiting}, {"running", Task::Running},
                                                              {"finished", Task::Finished}, {"failed", Task::Failed}})
            stored << taskWithMedia(entry.first, entry.second, entry.first);
        QVERIFY(TaskFixtures::write(stored));
        const QString dir = AppPaths::cacheFolder().path();
        const QList<QPair<QString, bool> > files{
            {downloadOf("waiting"), true},
            {DownloadKeeper::versionFileFor(downloadOf("waiting")), true},
            // Ended while it ran: it waits again, and resumes.
            {downloadOf("running"), true},
            {downloadOf("finished"), false},
            {DownloadKeeper::versionFileFor(downloadOf("finished")), false},
            // A reload goes on from it.
            {downloadOf("failed"), true},
            // A preview, or the download of a removed task.
            {downloadOf("nobody's"), false},
            {DownloadKeeper::versionFileFor(downloadOf("nobody's")), false},
            // Held in this process, by the download page's preview, say.
            {downloadOf("held"), true},
            {dir + "/convert_md_3.dat", false},
            // A user's files of like names, in a cache folder that is a link to a folder of
            // theirs: never the program's.
            {dir + "/temp_holiday.flv", true},
            {dir + "/temp_holiday.flv.version", true},
            {dir + "/notes.version", true},
            {dir + "/temp_" + QString(32, 'A') + ".flv", true},
            {dir + "/convert_md_holiday.dat", true},
            // The player's copy of a track (a long one is large).
            {PlayWidget::copyPath(), false},
            {dir + "/frame.ppm", true},
        };
        for (const auto& file : files)
            QVERIFY(TestFiles::write(file.first, "bytes"));
        DownloadKeeper::acquire(downloadOf("held"));

        {
            ManagerScope manager({PlayWidget::copyPath()});
            for (const auto& file : files)
                QVERIFY2(QFile::exists(file.first) == file.second, qPrintable(file.first));
            QCOMPARE(manager->tasks(-1).size(), 4);

            // Removed before it ran again: its download goes with it.
            QSharedPointer<Task> waiting = manager->tasks(Task::Waiting).first();
            QCOMPARE(waiting->name, QString("waiting"));
            waiting->remove();
            waiting.reset();
            QCOMPARE(manager->tasks(-1).size(), 3);
            QVERIFY(!QFile::exists(downloadOf("waiting")));
            QVERIFY(!QFile::exists(DownloadKeeper::versionFileFor(downloadOf("waiting"))));
            QVERIFY(QFile::exists(downloadOf("running")));
        }
        // The program's end keeps what the next start resumes.
        QVERIFY(QFile::exists(downloadOf("running")));
        DownloadKeeper::release(downloadOf("held"));
        QVERIFY(!QFile::exists(downloadOf("held")));
        for (const auto& file : files)
            QFile::remove(file.first);
    }

    // A conversion killed while it wrote leaves its working file beside the target and the
    // note of it: both go when the user removes the task, and at a start that no longer
    // lists the task; a listed task keeps them for its next conversion, which takes care
    // of them.
    void killedConversionGoesWithItsTask_data()
    {
        QTest::addColumn<bool>("listed");
        QTest::addColumn<bool>("removedByUser");
        QTest::newRow("listed") << true << false;
        QTest::newRow("removed by the user") << true << true;
        QTest::newRow("no longer listed at the start") << false << false;
    }

    void killedConversionGoesWithItsTask()
    {
        QFETCH(bool, listed);
        QFETCH(bool, removedByUser);
        const QString source = server.root() + "/long.wav";
        if (!QFile::exists(source))
            QVERIFY(MediaFixtures::toneAudio(source, 120.0, 44100, 2));
        QTemporaryDir out;
        const QString part = out.filePath("Song.mp3.part");
        QVERIFY(KilledConversion::leave(source, out.filePath("Song.mp3"), part));
        QCOMPARE(notes().size(), 1);
        QList<QSharedPointer<Task> > stored;
        if (listed)
            stored << QSharedPointer<Task>(new Task(TaskFixtures::format("http://127.0.0.1:9/song"), "Song", out.path(),
                                                    Task::Normal));
        for (const QSharedPointer<Task>& task : stored)
            task->setState(Task::Failed);
        QVERIFY(TaskFixtures::write(stored));
        stored.clear();

        const bool gone = removedByUser || !listed;
        {
            ManagerScope manager;
            if (removedByUser) {
                QVERIFY(QFile::exists(part));
                manager->tasks(-1).first()->remove();
                QVERIFY(manager->tasks(-1).isEmpty());
            }
            QCOMPARE(QFile::exists(part), !gone);
        }
        QCOMPARE(QFile::exists(part), !gone);
        QCOMPARE(notes().size(), gone ? 0 : 1);
        for (const QString& note : notes())
            QFile::remove(AppPaths::tempFile(note));
    }

    // A program killed after a conversion gave its result its final name, before the list
    // stored the task finished: the next start finds the result by the note of its working
    // file, and the task has finished under that name, stored so before the note and the
    // download go; nothing converts again into a second name. A user's file in the
    // result's place is no result: the task waits, and the file stays as it is.
    void resultNamedBeforeAKillIsTaken_data()
    {
        QTest::addColumn<bool>("userFileFirst");
        QTest::addColumn<bool>("replacedAfter");
        QTest::addColumn<QString>("finishedAs");
        // Another listed task has finished as the result's name: the file is its own.
        QTest::addColumn<bool>("anotherTasks");
        QTest::newRow("its own name") << false << false << "Song" << false;
        QTest::newRow("the second name, the first a user's") << true << false << "Song 2" << false;
        QTest::newRow("a user's file in its place") << false << true << "" << false;
        QTest::newRow("another listed task's file") << false << false << "" << true;
    }

    void resultNamedBeforeAKillIsTaken()
    {
        QFETCH(bool, userFileFirst);
        QFETCH(bool, replacedAfter);
        QFETCH(QString, finishedAs);
        QFETCH(bool, anotherTasks);
        const QString source = shortSource();
        QTemporaryDir out;
        const QString target = out.filePath("Song.mp3");
        const QByteArray users = "the user's own";
        if (userFileFirst)
            QVERIFY(TestFiles::write(target, users));
        QString written;
        QVERIFY(FFMpegConvert::instance()->convert(source, target, Task::Low, nullptr, &written));
        QCOMPARE(written, out.filePath((userFileFirst ? "Song 2" : "Song") + QString(".mp3")));
        if (replacedAfter) {
            QVERIFY(QFile::remove(written));
            QVERIFY(TestFiles::write(written, users));
        }
        const QDir folder(out.path());
        const QStringList results = folder.entryList(QDir::Files);
        // The list as the last write before the kill left it: the task waiting.
        FormatInfo format = TaskFixtures::format("http://127.0.0.1:9/song");
        format.url = mediaAddress("song");
        QList<QSharedPointer<Task> > stored{QSharedPointer<Task>(new Task(format, "Song", out.path(), Task::Low))};
        if (anotherTasks) {
            stored.prepend(QSharedPointer<Task>(new Task(TaskFixtures::format("http://127.0.0.1:9/other"), "Song",
                                                         out.path(), Task::Low)));
            stored.first()->setState(Task::Finished);
        }
        QVERIFY(TaskFixtures::write(stored));
        stored.clear();
        QVERIFY(TestFiles::write(downloadOf("song"), "bytes"));
        QCOMPARE(notes().size(), 1);

        const bool taken = !finishedAs.isEmpty();
        {
            ManagerScope manager;
            const QList<QSharedPointer<Task> > tasks = manager->tasks(-1);
            QCOMPARE(tasks.size(), anotherTasks ? 2 : 1);
            const QSharedPointer<Task> task = tasks.last();
            QCOMPARE(task->lockedState(), int(taken ? Task::Finished : Task::Waiting));
            QCOMPARE(task->currentName(), taken ? finishedAs : QString("Song"));
            QCOMPARE(storedTasks(), (anotherTasks ? "Song:4," : "") + (taken ? finishedAs + ":4" : QString("Song:1")));
            QCOMPARE(manager->nextTask(), taken ? QSharedPointer<Task>() : task);
            QCOMPARE(notes().size(), taken ? 0 : 1);
            QCOMPARE(QFile::exists(downloadOf("song")), !taken);
            // Its removal lets the note go, as any other, and leaves the file alone.
            task->remove();
            QCOMPARE(manager->tasks(-1).size(), anotherTasks ? 1 : 0);
        }
        QCOMPARE(notes(), QStringList());
        QCOMPARE(folder.entryList(QDir::Files), results);
        if (userFileFirst || replacedAfter)
            QCOMPARE(TestFiles::read(target), users);
        QFile::remove(downloadOf("song"));
    }

    // The note of a conversion whose task the list stores finished is of no more use: one
    // whose removal failed in an earlier run (a cache folder read-only for a while) goes
    // at the next start, and the result it names stays as it is.
    void noteOfAFinishedTaskGoesAtTheStart()
    {
        QTemporaryDir out;
        QString written;
        QVERIFY(FFMpegConvert::instance()->convert(shortSource(), out.filePath("Song.mp3"), Task::Low, nullptr, &written));
        QCOMPARE(notes().size(), 1);
        const QByteArray result = TestFiles::read(written);
        QVERIFY(!result.isEmpty());
        QVERIFY(TaskFixtures::write({TaskFixtures::task("Song", Task::Finished, Task::Low, out.path())}));
        {
            ManagerScope manager;
            QCOMPARE(manager->tasks(Task::Finished).size(), 1);
            QCOMPARE(notes(), QStringList());
        }
        QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList{"Song.mp3"});
        QCOMPARE(TestFiles::read(written), result);
    }

    // A run whose data folder can't be reached (a link to a disk not there yet, no
    // permission, no folder) has no list: it reads nothing, the start-up clean-up keeps
    // every download of the list's tasks, and it never writes the list, also when the
    // folder appears later in the run: the list there stays as it is.
    void unreachableDataFolderHasNoList_data() { UnreachableDataFolder::addRows(); }

    void unreachableDataFolderHasNoList()
    {
        QFETCH(QString, kind);
        const QByteArray list = TaskFixtures::record(*taskWithMedia("waiting", Task::Waiting, "waiting"));
        UnreachableDataFolder data(kind, "tasks.dat", list);
        QVERIFY(data.isMade());
        // The waiting task's download, in the cache folder of this list.
        const QString download = downloadOf("waiting");
        QVERIFY(TestFiles::write(download, "the first half"));
        QVERIFY(TestFiles::write(DownloadKeeper::versionFileFor(download), "\"v1\""));
        {
            ManagerScope manager;
            QVERIFY(manager->tasks(-1).isEmpty());
            QVERIFY(QFile::exists(download));
            // The folder appears, with the list.
            QVERIFY(data.appear());
            manager->addTask(TaskFixtures::format("http://127.0.0.1:9/"), "new", "/music", Task::Normal);
            manager->save();
        }
        QVERIFY(QFile::exists(download));
        QVERIFY(QFile::exists(DownloadKeeper::versionFileFor(download)));
        QCOMPARE(data.changes(), QString());
        QFile::remove(download);
        QFile::remove(DownloadKeeper::versionFileFor(download));
    }

    // A run that finds a fresh address for its download has it stored at the next look at
    // the list: a program that ends abruptly then (killed, the power gone) finds that
    // download at its next start and keeps it for the task to resume.
    void freshAddressIsStoredWhileRunning()
    {
        FormatInfo format = TaskFixtures::format("http://127.0.0.1:9/page");
        format.url = QUrl("http://videos.example/old.mp4");
        QVERIFY(TaskFixtures::write({QSharedPointer<Task>(new Task(format, "song", "/music", Task::Normal))}));
        const QString download = CurlThreadFile::tempFilePathFor(QUrl("http://videos.example/fresh.mp4"));
        {
            ManagerScope manager;
            QSharedPointer<Task> task = manager->nextTask();
            QVERIFY(task);
            task->setState(Task::Running);
            format.url = QUrl("http://videos.example/fresh.mp4");
            task->setFormatInfo(format);
            manager->tasks(-1);
            // Left as a run killed during the download leaves it.
            QVERIFY(TestFiles::write(download, "the first half"));
            bool whole = false;
            const QList<QSharedPointer<Task> > stored = TaskFixtures::stored(&whole);
            QVERIFY(whole);
            QCOMPARE(stored.size(), 1);
            QCOMPARE(stored.first()->formatInfo().url, format.url);
            task->setState(Task::Waiting);
        }
        {
            ManagerScope manager;
            QVERIFY(QFile::exists(download));
        }
        QVERIFY(QFile::remove(download));
    }

    // A run that ended abruptly after its task's download took the name of a fresh address
    // as another name of its bytes, before or after the list stored that address: the
    // start keeps the name the stored address has, with the bytes, and the other goes.
    void startKeepsTheStoredNameOfALinkedDownload_data()
    {
        QTest::addColumn<bool>("storedFresh");
        QTest::newRow("stored before the fresh address") << false;
        QTest::newRow("fresh address stored") << true;
    }

    void startKeepsTheStoredNameOfALinkedDownload()
    {
        QFETCH(bool, storedFresh);
        QVERIFY(TaskFixtures::write({taskWithMedia("song", Task::Waiting, storedFresh ? "fresh" : "old")}));
        const QString stored = downloadOf(storedFresh ? "fresh" : "old");
        const QString other = downloadOf(storedFresh ? "old" : "fresh");
        QVERIFY(TestFiles::write(downloadOf("old"), "the first half"));
        QCOMPARE(::link(QFile::encodeName(downloadOf("old")).constData(), QFile::encodeName(downloadOf("fresh")).constData()),
                 0);
        {
            ManagerScope manager;
            QCOMPARE(TestFiles::read(stored), QByteArray("the first half"));
            QVERIFY(!QFile::exists(other));
        }
        QVERIFY(QFile::remove(stored));
    }

    void selection_data()
    {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("expected");
        QTest::newRow("all") << -1 << "CDBEA";
        QTest::newRow("running and waiting") << 2 << "DBE";
        QTest::newRow("waiting") << 1 << "BE";
        QTest::newRow("failed") << 3 << "A";
        QTest::newRow("removed") << 0 << "";
    }

    void selection()
    {
        QFETCH(int, filter);
        ManagerScope manager;
        addLettered(manager);
        QTEST(names(manager->tasks(filter)), "expected");
    }

    // The unfinished count is the waiting and running tasks; the list version moves when
    // a task joins or leaves, not when one changes its state.
    void countAndVersion()
    {
        ManagerScope manager;
        const quint64 empty = manager->listVersion();
        addLettered(manager);
        QCOMPARE(manager->unfinishedCount(), 3);
        const quint64 filled = manager->listVersion();
        QVERIFY(filled != empty);

        manager->tasks(Task::Running).first()->setState(Task::Finished);
        QCOMPARE(manager->unfinishedCount(), 2);
        QCOMPARE(manager->listVersion(), filled);

        manager->tasks(Task::Waiting).first()->remove();
        QVERIFY(manager->listVersion() != filled);
        QCOMPARE(manager->unfinishedCount(), 1);
    }

    void nextTask()
    {
        {
            ManagerScope manager;
            addLettered(manager);
            QVERIFY(manager->nextTask().isNull());  // D runs
            manager->tasks(2).first()->remove();
            QCOMPARE(manager->nextTask()->name, QString("B"));
            QVERIFY(!storedTasks().contains("D:"));
        }
        // Fewer attempts first; four or more never.
        QVERIFY(TestFiles::write(TaskManager::filePath(),
                                 record("two", 1, 2) + record("zero", 1, 0) + record("five", 1, 5)));
        ManagerScope manager;
        QSharedPointer<Task> next = manager->nextTask();
        QCOMPARE(next->name, QString("zero"));
        next->setState(Task::Failed);
        next = manager->nextTask();
        QCOMPARE(next->name, QString("two"));
        next->setState(Task::Failed);
        QVERIFY(manager->nextTask().isNull());
    }

    // The list holds cookies: its file, and the copy of a damaged one, are closed to
    // others, also when the old file was open to them.
    void loadStopsAtABadRecord()
    {
        const QByteArray good = record("one", 1) + record("two", 4);
        const QByteArray third = record("three", 3);
        const QByteArray bytes = good + third.left(third.size() - 5);
        QVERIFY(TestFiles::write(TaskManager::filePath(), bytes));
        QVERIFY(TestFiles::setMode(TaskManager::filePath(), 0644));
        ManagerScope manager;
        QCOMPARE(names(manager->tasks(-1)), QString("twoone"));
        QCOMPARE(TestFiles::read(TaskManager::badFilePath()), bytes);
        QCOMPARE(TestFiles::mode(TaskManager::badFilePath()), 0600);
        manager->save();
        QCOMPARE(TestFiles::read(TaskManager::filePath()), good);
        QCOMPARE(TestFiles::mode(TaskManager::filePath()), 0600);
    }

    // A list that was not read whole: the downloads in the private folder stay for the
    // tasks that were not read, and the file is kept under a free ".bad" name before the
    // tasks that were read are written as usual. A folder in the file's place stands for a
    // file that can't be opened or read, for root too (as a file of mode 000 is to others).
    void listNotReadWhole_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("place");
        QTest::addColumn<bool>("earlierBad");
        QTest::addColumn<QString>("loaded");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("keptAs");

        const QByteArray one = TaskFixtures::record(*taskWithMedia("one", Task::Waiting, "one"));
        const QByteArray two = TaskFixtures::record(*taskWithMedia("two", Task::Finished, "two"));
        const QByteArray lost = TaskFixtures::record(*taskWithMedia("lost", Task::Waiting, "lost"));
        QByteArray damaged = lost + one;
        damaged[0] = char(damaged.at(0) ^ 0x55);
        const QByteArray cut = one + two + lost.left(lost.size() - 5);
        QTest::newRow("first record damaged") << damaged << "file" << false << "" << "" << 1;
        QTest::newRow("third record cut short") << cut << "file" << false << "twoone" << "one:1,two:4" << 1;
        QTest::newRow("a folder in its place") << QByteArray() << "folder" << false << "" << "" << 1;
        QTest::newRow("an earlier .bad") << damaged << "file" << true << "" << "" << 2;
        // Never followed: what a link leads to keeps its bytes and its mode, and the link
        // itself is kept aside.
        QTest::newRow("a link to a file of the user's") << QByteArray("the user's own") << "link" << false << "" << ""
                                                       << 1;
        QTest::newRow("a link to a list") << one << "link" << true << "" << "" << 2;
        QTest::newRow("a link to nowhere") << QByteArray() << "link" << false << "" << "" << 1;
        QTest::newRow("a link to a file that can't be read") << QByteArray() << "link to memory" << false << "" << ""
                                                            << 1;
        QTest::newRow("a pipe in its place") << QByteArray() << "pipe" << false << "" << "" << 1;
        // A data folder a group shares: another user's list is no list of this user's.
        QTest::newRow("a list of another user's") << one << "theirs" << false << "" << "" << 1;
    }

    void listNotReadWhole()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, place);
        QFETCH(bool, earlierBad);
        QFETCH(QString, stored);
        QFETCH(int, keptAs);
        const QString list = TaskManager::filePath();
        QTemporaryDir elsewhere;
        // Reading a process's memory at address 0 fails.
        const QString target = place == "link to memory" ? QString("/proc/self/mem") : elsewhere.filePath("user's");
        const QString kind = place.startsWith("link") ? "link" : place;
        if (place == "file") {
            QVERIFY(TestFiles::write(list, bytes));
        } else if (place == "theirs") {
            if (!PlantedNames::theirs(list, bytes))
                QSKIP("can't give a file to another user here");
        } else {
            if (!bytes.isEmpty())
                QVERIFY(PlantedNames::userFile(target, bytes));
            QVERIFY(PlantedNames::plant(list, kind, target));
        }
        if (earlierBad)
            QVERIFY(TestFiles::write(TaskManager::badFilePath(), "an older list"));
        QVERIFY(TestFiles::write(downloadOf("lost"), "the first half"));
        QFile::remove(Log::filePath());
        {
            ManagerScope manager;
            QTEST(names(manager->tasks(-1)), "loaded");
            manager->save();
        }
        QVERIFY(QFile::exists(downloadOf("lost")));
        QVERIFY(TestFiles::read(Log::filePath()).contains("the start-up clean-up of"));
        const QString kept = TaskManager::badFilePath(keptAs);
        if (place == "file") {
            QVERIFY(TestFiles::setMode(kept, 0600));
            QCOMPARE(TestFiles::read(kept), bytes);
        } else {
            if (place == "link") {
                QCOMPARE(TestFiles::read(target), bytes);
                QCOMPARE(TestFiles::mode(target), bytes.isEmpty() ? -1 : 0644);
            }
            if (place == "theirs")
                QCOMPARE(TestFiles::read(kept), bytes);
            QVERIFY(PlantedNames::isPlanted(kept, kind, target));
        }
        if (earlierBad)
            QCOMPARE(TestFiles::read(TaskManager::badFilePath()), QByteArray("an older list"));
        QVERIFY(!QFile::exists(TaskManager::badFilePath(keptAs + 1)));
        QCOMPARE(storedTasks(), stored);
        QVERIFY(!QFileInfo(list).isSymLink());
        QCOMPARE(TestFiles::mode(list), 0600);
        QFile::remove(downloadOf("lost"));
    }

    // A list with a bad record that can't be kept aside (its folder can't be written) is
    // not written in this run: the file still says what it said of the tasks read, so a
    // task read unfinished that finishes now keeps its download for the next start, which
    // still finds the task unfinished.
    void unwrittenListKeepsTheDownloadOfAFinishedTask()
    {
        const QByteArray one = TaskFixtures::record(*taskWithMedia("one", Task::Waiting, "one"));
        const QByteArray lost = TaskFixtures::record(*taskWithMedia("lost", Task::Waiting, "lost"));
        const QByteArray bytes = one + lost.left(lost.size() - 5);
        const QString folder = AppPaths::appDataDir();
        QVERIFY(TestFiles::write(TaskManager::filePath(), bytes));
        QVERIFY(TestFiles::write(downloadOf("one"), "the first half"));
        {
            std::unique_ptr<OrdinaryRights> rights(new OrdinaryRights);
            QVERIFY(TestFiles::setMode(folder, 0500));
            ManagerScope manager;
            QVERIFY(TestFiles::setMode(folder, 0700));
            rights.reset();
            QCOMPARE(names(manager->tasks(-1)), QString("one"));
            QVERIFY(!QFileInfo::exists(TaskManager::badFilePath()));
            manager->tasks(-1).first()->setState(Task::Finished);
            manager->tasks(-1);
            manager->save();
            QVERIFY(QFile::exists(downloadOf("one")));
        }
        QVERIFY(QFile::exists(downloadOf("one")));
        QCOMPARE(TestFiles::read(TaskManager::filePath()), bytes);
        QFile::remove(downloadOf("one"));
    }

    // Only a missing list is an empty one. A list that can't be opened or read now (no
    // permission, a disk error) may be read at the next start: it stays as it is, nothing
    // is moved aside, the start-up clean-up keeps every download, and this run writes no
    // list over it. (A link in its place is no list: listNotReadWhole.)
    void listThatCantBeReadStaysAsItIs()
    {
        const QString list = TaskManager::filePath();
        const QByteArray bytes = record("lost", Task::Waiting);
        QVERIFY(TestFiles::write(list, bytes));
        QVERIFY(TestFiles::setMode(list, 0));
        QVERIFY(TestFiles::write(downloadOf("unlisted"), "the first half"));
        QFile::remove(Log::filePath());
        {
            std::unique_ptr<OrdinaryRights> rights(new OrdinaryRights);
            ManagerScope manager;
            rights.reset();
            QVERIFY(manager->tasks(-1).isEmpty());
            manager->addTask(TaskFixtures::format("http://127.0.0.1:9/"), "new", "/music", Task::Normal);
            manager->save();
        }
        QVERIFY(QFile::exists(downloadOf("unlisted")));
        QVERIFY(!QFileInfo::exists(TaskManager::badFilePath()) && !QFileInfo(TaskManager::badFilePath()).isSymLink());
        QCOMPARE(TestFiles::mode(list), 0);
        QVERIFY(TestFiles::setMode(list, 0600));
        QCOMPARE(TestFiles::read(list), bytes);
        const QByteArray log = TestFiles::read(Log::filePath());
        QVERIFY(log.contains("can't read"));
        QVERIFY(log.contains("not written in this run"));
        QVERIFY(log.contains("the start-up clean-up of"));
        QFile::remove(list);
        QFile::remove(downloadOf("unlisted"));
    }

    // A finished task's download goes once the list on the disk says it has finished: a
    // write that fails keeps it, for the next start that still finds the task unfinished.
    // So does the note by which that start would find the result, unless the user removes
    // the task meanwhile; the result stays either way.
    void finishedIsStoredBeforeTheDownloadGoes_data()
    {
        QTest::addColumn<bool>("removed");
        QTest::newRow("stored") << false;
        QTest::newRow("removed before a write") << true;
    }

    void finishedIsStoredBeforeTheDownloadGoes()
    {
        QFETCH(bool, removed);
        const QString page = addPage("stored-first.html", "/long.flv?case=stored-first");
        const QString download = CurlThreadFile::tempFilePathFor(QUrl(mediaOf(page)));
        QTemporaryDir target;
        ManagerScope manager;
        manager->addTask(TaskFixtures::format(page), "stored", target.path(), Task::Low);
        QCOMPARE(storedTasks(), QString("stored:1"));
        // A folder in the file's place: every write fails.
        QVERIFY(QFile::remove(TaskManager::filePath()));
        QVERIFY(QDir().mkpath(TaskManager::filePath()));
        QSharedPointer<Task> task = manager->nextTask();
        task->startDownload();
        QTRY_VERIFY_WITH_TIMEOUT(task->isFinished(), 120000);
        QCOMPARE(task->lockedState(), int(Task::Finished));
        QCOMPARE(manager->tasks(Task::Finished).size(), 1);
        QVERIFY(QFileInfo(download).size() > 0);
        QCOMPARE(notes().size(), 1);
        if (removed) {
            task->remove();
            task.reset();
            QVERIFY(manager->tasks(-1).isEmpty());
            QCOMPARE(notes(), QStringList());
        }

        QVERIFY(QDir().rmdir(TaskManager::filePath()));
        manager->save();
        QCOMPARE(storedTasks(), QString(removed ? "" : "stored:4"));
        QVERIFY(!QFile::exists(download));
        QVERIFY(!QFile::exists(DownloadKeeper::versionFileFor(download)));
        QCOMPARE(notes(), QStringList());
        QVERIFY(QFile::exists(target.filePath("stored.mp3")));
    }

    // Two tasks of one media address: removing one keeps the download while the other may
    // still go on from it (waiting, or failed and kept for a reload); once no task can use
    // it, it goes.
    void removalKeepsWhatAnotherTaskUses_data()
    {
        QTest::addColumn<int>("otherState");
        QTest::addColumn<bool>("stays");
        QTest::newRow("failed") << int(Task::Failed) << true;
        QTest::newRow("waiting") << int(Task::Waiting) << true;
        QTest::newRow("finished") << int(Task::Finished) << false;
    }

    void removalKeepsWhatAnotherTaskUses()
    {
        QFETCH(int, otherState);
        QFETCH(bool, stays);
        QVERIFY(TaskFixtures::write({taskWithMedia("removed", Task::Finished, "shared"),
                                     taskWithMedia("other", otherState, "shared")}));
        const QString download = downloadOf("shared");
        const QString note = DownloadKeeper::versionFileFor(download);
        QVERIFY(TestFiles::write(download, QByteArray(12 * 1024, 'v')));
        QVERIFY(TestFiles::write(note, "\"v1\""));
        ManagerScope manager;
        manager->tasks(-1).first()->remove();
        QCOMPARE(names(manager->tasks(-1)), QString("other"));
        QCOMPARE(QFile::exists(download), stays);
        QCOMPARE(QFile::exists(note), stays);

        manager->tasks(-1).first()->remove();
        QVERIFY(manager->tasks(-1).isEmpty());
        QVERIFY(!QFile::exists(download));
        QVERIFY(!QFile::exists(note));
    }

    // A task whose page now signs its media anew takes its download along to the fresh
    // address only when no other task of the list can still go on from it there.
    void freshAddressLeavesAnotherTasksDownload()
    {
        const QString old = "/long.flv?case=shared-signed&validator=none&sig=OLD";
        const QString page = addPage("shared-signed.html", "/long.flv?case=shared-signed&validator=none&sig=NEW");
        QTemporaryDir target;
        QList<QSharedPointer<Task> > stored;
        for (const auto& entry : {qMakePair(QString("failed"), int(Task::Failed)),
                                  qMakePair(QString("reloaded"), int(Task::Waiting))}) {
            FormatInfo format = TaskFixtures::format(page);
            format.url = QUrl(server.url(old));
            QSharedPointer<Task> task(new Task(format, entry.first, target.path(), Task::Normal));
            task->setState(entry.second);
            stored << task;
        }
        QVERIFY(TaskFixtures::write(stored));
        const QString download = CurlThreadFile::tempFilePathFor(QUrl(server.url(old)));
        const QByteArray kept = TestFiles::read(server.root() + "/long.flv").left(100000);
        QVERIFY(TestFiles::write(download, kept));

        ManagerScope manager;
        const QSharedPointer<Task> task = manager->nextTask();
        QVERIFY(task);
        QCOMPARE(task->currentName(), QString("reloaded"));
        task->startDownload();
        QTRY_VERIFY_WITH_TIMEOUT(task->isFinished(), 60000);
        QCOMPARE(task->lockedState(), int(Task::Finished));
        QCOMPARE(TestFiles::read(download), kept);
    }

    void missingFile()
    {
        ManagerScope manager;
        QVERIFY(manager->tasks(-1).isEmpty());
        manager->save();
        QVERIFY(QFile::exists(TaskManager::filePath()));
        QCOMPARE(TestFiles::read(TaskManager::filePath()), QByteArray());
        QVERIFY(!QFile::exists(TaskManager::badFilePath()));
    }

    // The file follows every addition, removal and final state without a save().
    void writesAsItGoes()
    {
        ManagerScope manager;
        manager->addTask(TaskFixtures::format(server.url("/missing.html")), "fails", "/music", Task::Normal);
        manager->addTask(TaskFixtures::format(server.url("/missing.html")), "dropped", "/music", Task::Normal);
        QCOMPARE(storedTasks(), QString("fails:1,dropped:1"));
        manager->tasks(1).last()->remove();
        manager->tasks(-1);
        QCOMPARE(storedTasks(), QString("fails:1"));
        manager->nextTask()->startDownload();
        QTRY_COMPARE_WITH_TIMEOUT(manager->tasks(3).size(), 1, 20000);
        QCOMPARE(storedTasks(), QString("fails:3"));
    }

    // A task that ends after the last look at the list (while the program shuts down)
    // is stored as it ended.
    void lastStatesAreWrittenOnDestruction()
    {
        {
            ManagerScope manager;
            manager->addTask(TaskFixtures::format("http://127.0.0.1:9/"), "song", "/music", Task::Normal);
            manager->addTask(TaskFixtures::format("http://127.0.0.1:9/"), "gone", "/music", Task::Normal);
            const QList<QSharedPointer<Task> > tasks = manager->tasks(-1);
            QCOMPARE(storedTasks(), QString("song:1,gone:1"));
            tasks.first()->setState(Task::Finished);
            tasks.last()->remove();
        }
        QCOMPARE(storedTasks(), QString("song:4"));
    }

    // A list file that can't be written is tried again when a task changes, not on every
    // look at the list.
    void failedWriteIsNotRepeated()
    {
        QFile::remove(Log::filePath());
        {
            ManagerScope manager;
            QVERIFY(QDir().mkpath(TaskManager::filePath()));  // a folder in the file's place
            manager->addTask(TaskFixtures::format("http://127.0.0.1:9/"), "song", "/music", Task::Normal);
            manager->tasks(-1).first()->setState(Task::Finished);
            for (int i = 0; i < 5; ++i)
                manager->tasks(-1);
        }
        QVERIFY(QDir().rmdir(TaskManager::filePath()));
        QCOMPARE(TestFiles::read(Log::filePath()).count("TaskManager: can't write"), 2);
    }

    // A task removed while it parses, downloads or converts: the removal and the next
    // look at the list are quick, the run stops on its own without a state of its own,
    // nothing starts meanwhile, and the manager lets go of the task once it has ended.
    void removeWhileRunning_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("phase");
        QTest::newRow("parse") << server.url("/stalled.html?stall=100") << "parse";
        QTest::newRow("download") << addPage("slow.html", "/long.flv?rate=200000") << "download";
        QTest::newRow("conversion") << addPage("fast.html", "/long.flv") << "conversion";
    }

    void removeWhileRunning()
    {
        QFETCH(QString, page);
        QFETCH(QString, phase);
        server.clearRequests();
        QTemporaryDir target;
        std::atomic<int> stateAtEnd{-1};
        ManagerScope manager;
        manager->addTask(TaskFixtures::format(page), "victim", target.path(), Task::Normal);
        manager->addTask(TaskFixtures::format(server.url("/missing.html")), "waiting", target.path(), Task::Normal);
        QSharedPointer<Task> task = manager->nextTask();
        QCOMPARE(task->name, QString("victim"));
        Task* raw = task.data();
        connect(raw, &QThread::finished, this, [&stateAtEnd, raw] { stateAtEnd = raw->state.load(); },
                Qt::DirectConnection);
        task->startDownload();

        const std::function<bool()> reached = [&] {
            const QSharedPointer<CurlThreadFile> loader = task->currentLoader();
            if (phase == "parse")
                return !server.requests().isEmpty();
            if (phase == "download")
                return loader && loader->isRunning() && loader->percent > 0;
            return loader && loader->isFinished() && task->isRunning();
        };
        QElapsedTimer waited;
        waited.start();
        while (!reached() && waited.elapsed() < 60000)
            QThread::msleep(1);
        QVERIFY2(reached(), qPrintable(phase));

        QWeakPointer<Task> weak = task;
        QElapsedTimer timer;
        timer.start();
        task->remove();
        task.reset();
        const QList<QSharedPointer<Task> > left = manager->tasks(-1);
        const QSharedPointer<Task> next = manager->nextTask();
        const qint64 took = timer.elapsed();
        // It never waits for the task's thread (seconds away from its end); the bound leaves
        // room for the list file's write on a loaded machine (a few ms when idle).
        QVERIFY2(took < 500, qPrintable(QString::number(took) + " ms"));
        QCOMPARE(names(left), QString("waiting"));
        QVERIFY(next.isNull() || weak.isNull());

        const auto released = [&] {
            manager->tasks(-1);
            return weak.isNull();
        };
        QTRY_VERIFY_WITH_TIMEOUT(released(), 3000);
        QCOMPARE(int(stateAtEnd), int(Task::Removed));
        QCOMPARE(manager->retiringCount(), 0);
        QCOMPARE(manager->nextTask()->name, QString("waiting"));
        QVERIFY(!QFile::exists(target.path() + "/victim.mp3"));
        // A removed task's download goes with it.
        QVERIFY(!QFile::exists(CurlThreadFile::tempFilePathFor(QUrl(mediaOf(page)))));
    }

    // Shutdown stops a running task: it waits for the next start, which goes on from the
    // bytes already downloaded instead of fetching them again.
    void shutdownKeepsTheDownloadForTheNextStart_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QString>("media");
        QTest::addColumn<bool>("abortFirst");
        QTest::newRow("download") << "download" << "/long.flv?rate=1000000" << false;
        QTest::newRow("conversion") << "conversion" << "/long.flv?rate=999999" << false;
        // The conversion's abort ends it before the task is asked to stop.
        QTest::newRow("conversion aborted first") << "conversion" << "/long.flv?rate=999998" << true;
    }

    void shutdownKeepsTheDownloadForTheNextStart()
    {
        QFETCH(QString, phase);
        QFETCH(QString, media);
        QFETCH(bool, abortFirst);
        const QString page = addPage("resume-" + phase + QString::number(abortFirst) + ".html", media);
        const QString download = CurlThreadFile::tempFilePathFor(QUrl(mediaOf(page)));
        QTemporaryDir target;
        qint64 kept = 0;
        {
            ManagerScope manager;
            manager->addTask(TaskFixtures::format(page), "kept", target.path(), Task::Normal);
            const QSharedPointer<Task> task = manager->nextTask();
            task->startDownload();
            const auto reached = [&] {
                const QSharedPointer<CurlThreadFile> loader = task->currentLoader();
                if (phase == "download")
                    return loader && loader->isRunning() && QFileInfo(download).size() > 100000;
                return loader && loader->isFinished() && task->isRunning();
            };
            QTRY_VERIFY_WITH_TIMEOUT(reached(), 60000);
            if (abortFirst) {
                FFMpegConvert::instance()->abort = true;
                QTRY_VERIFY_WITH_TIMEOUT(task->isFinished(), 60000);
                FFMpegConvert::instance()->abort = false;
            }
            // As the program's shutdown does.
            manager->stopRunning();
            manager->save();
            QCOMPARE(task->lockedState(), int(Task::Waiting));
            kept = QFileInfo(download).size();
        }
        QVERIFY(kept > 100000);
        QCOMPARE(QFileInfo(download).size(), kept);
        QCOMPARE(storedTasks(), QString("kept:1"));

        server.clearRequests();
        ManagerScope manager;
        const QSharedPointer<Task> task = manager->nextTask();
        QVERIFY(task);
        task->startDownload();
        QTRY_COMPARE_WITH_TIMEOUT(task->lockedState(), int(Task::Finished), 60000);
        for (const QString& range : server.getRanges("/long.flv"))
            QVERIFY2(TestServer::continues(range), qPrintable(range));
        QVERIFY(QFileInfo(target.path() + "/kept.mp3").size() > 0);
    }
};

QTEST_GUILESS_MAIN(TestTaskManager)
#include "tst_taskmanager.moc"
