#include "engine/downloadkeeper.h"
#include "engine/task.h"
#include "engine/taskmanager.h"
#include "platform/apppaths.h"
#include "tests/support/mediafixtures.h"
#include "tests/support/programdriver.h"
#include "tests/support/taskfixtures.h"
#include "tests/support/testfiles.h"
#include "tests/support/testpages.h"
#include "tests/support/testserver.h"
#include "tests/support/virtualdisplay.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

// The real program on its own X server when things go wrong under it: a server that
// drops the connection again and again, and the program killed during a download and
// during a conversion and started again. The task ends as a correct MP3 each time, and
// the task list always loads.
class TestE2eRecovery : public QObject
{
    Q_OBJECT

    VirtualDisplay display;
    TestServer web;
    // The colour of the videos here, and so of their thumbnails.
    const QColor magenta = QColor(255, 0, 255);

    static QString outputOf(const QString& name) { return QDir::homePath() + "/" + name + ".mp3"; }

    // The one stored task, read as the program reads it at its start.
    static QSharedPointer<Task> storedTask()
    {
        bool whole = false;
        const QList<QSharedPointer<Task> > tasks = TaskFixtures::stored(&whole);
        return whole && tasks.size() == 1 ? tasks.first() : QSharedPointer<Task>();
    }

    static int storedState()
    {
        const QSharedPointer<Task> task = storedTask();
        return task ? task->lockedState() : -1;
    }

    // The MP3 holds the tone, whole: every second of it, from start to end, at the rate
    // asked for.
    static void verifyTrack(const QString& path, double seconds, const QString& bitRate)
    {
        const QJsonObject probe = MediaFixtures::probe(path);
        QCOMPARE(MediaFixtures::audioStream(probe).value("codec_name").toString(), QString("mp3"));
        QCOMPARE(MediaFixtures::audioStream(probe).value("bit_rate").toString(), bitRate);
        const double length = MediaFixtures::duration(probe);
        QVERIFY2(qAbs(length - seconds) < 0.2, qPrintable(QString("%1 s, not %2 s").arg(length).arg(seconds)));
        const MediaFixtures::ToneSeconds tone = MediaFixtures::toneSeconds(MediaFixtures::decodeSound(path));
        QVERIFY2(tone.seconds >= int(seconds) - 1 && tone.lowestHz > 435 && tone.highestHz < 445 && tone.quietest > 100,
                 qPrintable(QString("%1 seconds of %2 to %3 Hz, loudness at least %4")
                                .arg(tone.seconds)
                                .arg(tone.lowestHz)
                                .arg(tone.highestHz)
                                .arg(tone.quietest)));
    }

    // None of the transfers of path since the requests were last cleared began the file
    // again: each went on from bytes already on disk.
    void everyTransferResumed(const QString& path)
    {
        for (const QString& range : web.getRanges(path))
            QVERIFY2(TestServer::continues(range), qPrintable(range));
    }

    // Starts the program with a task list of its own (another XDG_DATA_HOME) and ends it
    // once its window shows.
    void startAndEndOtherList()
    {
        QTemporaryDir otherData;
        QProcessEnvironment env = display.environment();
        env.insert("XDG_DATA_HOME", otherData.path());
        env.insert("QUILLMOOR_SITE_URL", web.url(""));
        QProcess other;
        other.setProcessEnvironment(env);
        other.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        other.start(QUILLMOOR_PROGRAM, QStringList());
        const QString log = otherData.path() + "/Quillmoor/log.txt";
        QTRY_VERIFY_WITH_TIMEOUT(TestFiles::read(log).contains("Main Window Show"), 60000);
        other.terminate();
        QVERIFY(other.waitForFinished(60000));
        QCOMPARE(other.exitCode(), 0);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(display.start());
        QVERIFY(web.start());
        QVERIFY(ProgramDriver::writeSite(web.root()));
    }

    void init()
    {
        // Each road begins with an empty list.
        QFile::remove(TaskManager::filePath());
    }

    // Every transfer ends after 256 KB; each next one goes on from there.
    void droppedConnections()
    {
        QVERIFY(MediaFixtures::colourVideo(web.root() + "/dropped.mp4", "magenta", 40.0));
        QVERIFY(QFileInfo(web.root() + "/dropped.mp4").size() > 3 * 262144);
        QVERIFY(TestFiles::write(web.root() + "/dropped.html",
                                 TestPages::withVideo("Dropped tone", web.url("/dropped.mp4?drop=262144"))));
        web.clearRequests();

        ProgramDriver program(display);
        QVERIFY(program.start(web.url("")));
        QVERIFY(program.findAndDownload(web.url("/dropped.html"), magenta));
        QTRY_COMPARE_WITH_TIMEOUT(storedState(), int(Task::Finished), 120000);
        verifyTrack(outputOf("Dropped tone"), 40.0, "192000");
        if (QTest::currentTestFailed())
            return;

        // The download went on from where each dropped transfer ended.
        const QStringList ranges = web.getRanges("/dropped.mp4");
        const int resumed = int(std::count_if(ranges.cbegin(), ranges.cend(), TestServer::continues));
        QVERIFY2(resumed >= 3, qPrintable(QString("%1 resumed transfers").arg(resumed)));

        QVERIFY(program.clickClose());
        QVERIFY(program.waitForCleanExit(60000));
    }

    // Closed with the question answered, killed during the download, killed during the
    // conversion: each start takes the task up again until its MP3 is whole.
    void killedAndStartedAgain()
    {
        // Long enough that the conversion lasts a while; sent at 1 MB/s.
        QVERIFY(MediaFixtures::colourVideo(web.root() + "/long.mp4", "magenta", 180.0, "96k"));
        const qint64 total = QFileInfo(web.root() + "/long.mp4").size();
        const QString address = web.url("/long.mp4?rate=1000000");
        QVERIFY(TestFiles::write(web.root() + "/long.html", TestPages::withVideo("Long tone", address)));
        // Where the program keeps the download; found without taking the cache folder,
        // which the program takes for itself.
        const QString download = AppPaths::listCacheDir() + "/" + DownloadKeeper::nameFor(QUrl(address));
        const QString target = outputOf("Long tone");
        const QString part = target + ".part";

        ProgramDriver program(display);
        QVERIFY(program.start(web.url("")));
        QVERIFY(program.findAndDownload(web.url("/long.html"), magenta));
        QTRY_COMPARE_WITH_TIMEOUT(storedState(), int(Task::Waiting), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(program.logSinceStart().contains("Task Run Start"), 60000);

        // A task downloads: the window asks before it closes, and the task waits for the
        // next start.
        QVERIFY(program.clickClose());
        QVERIFY(program.confirmClose(30000));
        QVERIFY(program.waitForCleanExit(60000));
        QCOMPARE(storedState(), int(Task::Waiting));
        QVERIFY(QFileInfo(download).size() > 0);

        web.clearRequests();
        QVERIFY(program.start(web.url("")));
        QTRY_VERIFY_WITH_TIMEOUT(program.logSinceStart().contains("Task Run Start")
                                     && QFileInfo(download).size() > total / 3,
                                 120000);
        program.kill();
        QVERIFY(QFileInfo(download).size() < total);
        QVERIFY(storedTask());
        everyTransferResumed("/long.mp4");
        // Another list's run (other data, the same user's cache folder) starts and ends
        // meanwhile: its start-up clean-up never sees this list's download.
        startAndEndOtherList();
        QVERIFY(QFileInfo(download).size() > total / 3);

        web.clearRequests();
        QVERIFY(program.start(web.url("")));
        // Killed as soon as the conversion writes: long before it can end.
        QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(part), "no conversion", 120000);
        program.kill();
        QVERIFY2(!QFile::exists(target), "the conversion ended before the kill");
        QVERIFY(storedTask());
        everyTransferResumed("/long.mp4");

        web.clearRequests();
        QVERIFY(program.start(web.url("")));
        QTRY_COMPARE_WITH_TIMEOUT(storedState(), int(Task::Finished), 120000);
        verifyTrack(target, 180.0, "192000");
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!QFile::exists(part));
        QVERIFY(!QFile::exists(TaskManager::badFilePath()));
        everyTransferResumed("/long.mp4");
        QVERIFY(program.clickClose());
        QVERIFY(program.waitForCleanExit(60000));
    }
};

QTEST_MAIN(TestE2eRecovery)
#include "tst_e2erecovery.moc"
