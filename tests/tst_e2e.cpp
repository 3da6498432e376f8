#include "engine/task.h"
#include "tests/support/localnginx.h"
#include "tests/support/mediafixtures.h"
#include "tests/support/programdriver.h"
#include "tests/support/taskfixtures.h"
#include "tests/support/testfiles.h"
#include "tests/support/testpages.h"
#include "tests/support/testserver.h"
#include "tests/support/virtualdisplay.h"

#include <QDir>
#include <QJsonObject>
#include <QtTest>

#include <csignal>

// The real program on its own X server, as a user meets it: an address typed into the
// home page, the download page with its thumbnail, "Download", the finished MP3, the
// player, closing the window and finding the track again at the next start. Without a
// system tray, as many desktops are.
class TestE2e : public QObject
{
    Q_OBJECT

    VirtualDisplay display;
    LocalNginx web;
    // Serves a page whose media comes slowly, its index at its end: the page check
    // downloads and probes it for a long time.
    TestServer slow;

    QString media() const { return web.root() + "/tone.mp4"; }
    QString output() const { return QDir::homePath() + "/Magenta tone.mp3"; }
    static QString soundFile() { return QDir::tempPath() + "/sound.raw"; }

private slots:
    void initTestCase()
    {
        QVERIFY(display.start());
        QVERIFY(web.start());
        QVERIFY(ProgramDriver::writeSite(web.root()));
        // One colour all through, so the thumbnail shows on screen as that colour; long
        // enough for the picture the thumbnail needs.
        QVERIFY(MediaFixtures::colourVideo(media(), "magenta", 8.0));
        QVERIFY(TestFiles::write(web.root() + "/page.html",
                                 TestPages::withVideo("Magenta tone", web.url("/tone.mp4"))));
        // Slow media: one with its index at its end, which the page check downloads and
        // probes for a long time, and one with its index first, found at once, whose
        // thumbnail then comes slowly.
        QVERIFY(slow.start());
        const QStringList clip = {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=60",
                                  "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=60",
                                  "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"};
        QVERIFY(MediaFixtures::ffmpeg(clip + QStringList{slow.root() + "/indexlast.mp4"}));
        QVERIFY(MediaFixtures::ffmpeg(clip + QStringList{"-movflags", "+faststart", slow.root() + "/indexfirst.mp4"}));
        QVERIFY(TestFiles::write(slow.root() + "/checking.html",
                                 TestPages::withVideo("Slow", slow.url("/indexlast.mp4?rate=20000"))));
        QVERIFY(TestFiles::write(slow.root() + "/found.html",
                                 TestPages::withVideo("Slow", slow.url("/indexfirst.mp4?rate=20000"))));
        // The same media from a server without ranges: its index can't be fetched apart,
        // and the check probes the growing download for over a minute.
        QVERIFY(TestFiles::write(slow.root() + "/noranges.html",
                                 TestPages::withVideo("Slow", slow.url("/indexlast.mp4?rate=20000&norange=1"))));
    }

    void findDownloadPlayAndFindAgain()
    {
        ProgramDriver program(display);
        QVERIFY(program.start(web.url(""), soundFile()));
        // The download page shows the thumbnail: the middle of the video's picture.
        QVERIFY(program.findAndDownload(web.url("/page.html"), QColor(255, 0, 255)));

        bool whole = false;
        QTRY_VERIFY_WITH_TIMEOUT(TaskFixtures::stored(&whole).value(0)
                                     && TaskFixtures::stored(&whole).value(0)->lockedState() == Task::Finished,
                                 120000);
        const QList<QSharedPointer<Task> > stored = TaskFixtures::stored(&whole);
        QVERIFY(whole);
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first()->name, QString("Magenta tone"));
        QCOMPARE(stored.first()->dir, QDir::homePath());

        // The MP3: the whole length of the video's sound, at the quality offered first.
        const QJsonObject probe = MediaFixtures::probe(output());
        const QJsonObject audio = MediaFixtures::audioStream(probe);
        QCOMPARE(audio.value("codec_name").toString(), QString("mp3"));
        QCOMPARE(audio.value("bit_rate").toString(), QString("192000"));
        QCOMPARE(audio.value("sample_rate").toString(), QString("44100"));
        const double source = MediaFixtures::duration(MediaFixtures::probe(media()));
        const double converted = MediaFixtures::duration(probe);
        QVERIFY2(source > 7.9 && qAbs(converted - source) < 0.2,
                 qPrintable(QString("%1 s against %2 s").arg(converted).arg(source)));

        // The list shows the finished track; the same row comes back after a restart.
        QVERIFY(program.showDownloads());
        QImage row;
        const auto drawn = [](const QImage& shot) {
            return shot.width() * shot.height() - ProgramDriver::pixelsNear(shot, shot.pixelColor(0, 0), 8);
        };
        QTRY_VERIFY_WITH_TIMEOUT(!(row = program.firstRowShot()).isNull() && drawn(row) > 300
                                     && row == program.firstRowShot(),
                                 30000);

        // Played, the track sounds as the tone.
        QVERIFY(program.playFirstRow());
        QTRY_VERIFY_WITH_TIMEOUT(MediaFixtures::toneSeconds(TestFiles::read(soundFile())).seconds >= 2, 60000);
        const MediaFixtures::ToneSeconds played = MediaFixtures::toneSeconds(TestFiles::read(soundFile()));
        QVERIFY2(played.lowestHz > 435 && played.highestHz < 445 && played.quietest > 100,
                 qPrintable(QString("%1 to %2 Hz, loudness %3").arg(played.lowestHz).arg(played.highestHz).arg(played.quietest)));

        // Nothing waits or downloads: the window closes without a question.
        QVERIFY(program.clickClose());
        QVERIFY(program.waitForCleanExit(60000));
        QVERIFY(program.logSinceStart().contains("End Main"));

        QVERIFY(program.start(web.url(""), soundFile()));
        QVERIFY(program.showDownloads());
        QTRY_COMPARE_WITH_TIMEOUT(program.firstRowShot(), row, 30000);
        QCOMPARE(TaskFixtures::stored(&whole).value(0)->lockedState(), int(Task::Finished));
        QVERIFY(program.clickClose());
        QVERIFY(program.waitForCleanExit(60000));
    }

    // A request to end the program (SIGTERM) while the page check still fetches and
    // probes the media, or once the page is found while its thumbnail still comes, ends
    // it cleanly; also with Return pressed again into the address field meanwhile (locked
    // while the check runs, starting a check anew once it has ended).
    void endsCleanlyDuringASlowPageCheck_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<bool>("returnAgain");
        QTest::newRow("fetching the page") << "/checking.html" << 300 << false;
        QTest::newRow("fetching the page, Return again") << "/checking.html" << 300 << true;
        QTest::newRow("probing the media") << "/checking.html" << 5000 << false;
        QTest::newRow("probing the media, Return again") << "/checking.html" << 5000 << true;
        QTest::newRow("probing without ranges") << "/noranges.html" << 8000 << false;
        QTest::newRow("probing without ranges, Return again") << "/noranges.html" << 8000 << true;
        // From the start of the thumbnail's download on.
        QTest::newRow("thumbnail coming") << "/found.html" << 2000 << false;
        QTest::newRow("thumbnail coming, Return again") << "/found.html" << 2000 << true;
    }

    void endsCleanlyDuringASlowPageCheck()
    {
        QFETCH(QString, page);
        QFETCH(int, afterMs);
        QFETCH(bool, returnAgain);

        ProgramDriver program(display);
        QVERIFY(program.start(web.url("")));
        slow.clearRequests();
        QVERIFY(program.find(slow.url(page)));
        // A found page's media is fetched twice: by the check, then for the thumbnail.
        if (page == "/found.html")
            QTRY_VERIFY_WITH_TIMEOUT(slow.getRanges("/indexfirst.mp4").size() >= 2, 60000);
        QTest::qWait(afterMs / 2);
        if (returnAgain)
            QVERIFY(display.key("Return"));
        QTest::qWait(afterMs - afterMs / 2);
        if (afterMs >= 2000)
            QVERIFY(!slow.getRanges("/index").isEmpty());
        // Without ranges the probe reads the download from its start: it is still at it.
        if (page == "/noranges.html")
            QVERIFY(program.logSinceStart().contains("Mp4IndexFetch: no index"));
        QVERIFY(::kill(pid_t(program.pid()), SIGTERM) == 0);
        QVERIFY(program.waitForCleanExit(60000));
        QVERIFY(program.logSinceStart().contains("End Main"));
    }
};

QTEST_MAIN(TestE2e)
#include "tst_e2e.moc"
