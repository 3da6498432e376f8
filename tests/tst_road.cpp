/*
 * Serves a page and a generated four-second tone video from a local nginx, then runs a full
 * download without any window. The singletons are made in the order Config, FFMpegConvert,
 * ParsersFactory, TaskManager, and destroyed in reverse. The page is parsed into one format, which
 * feeds two tasks: a Normal one that must become a 128 kbit/s MP3 and a Video one that must be a
 * byte copy of the clip. A once-a-second timer starts whatever task is due next. TaskManager is
 * then destroyed and made again, to check the list it reads back.
 */
#include "engine/config.h"
#include "engine/curlloader.h"
#include "engine/ffmpegconvert.h"
#include "engine/parsersfactory.h"
#include "engine/taskmanager.h"
#include "tests/support/localnginx.h"
#include "tests/support/mediafixtures.h"
#include "tests/support/testfiles.h"
#include "tests/support/testpages.h"

#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

// The whole road without a window: a page on a local nginx, its parse, two tasks driven
// the way the main window drives them, the files they make, and the task list surviving
// a restart of the manager.
class TestRoad : public QObject
{
    Q_OBJECT

    LocalNginx web;
    // Holds the tasks' output files; its folder is removed along with the test object.
    QTemporaryDir out;

    // The clip sits in the server's root, so it is both downloaded by URL and read directly as the
    // reference.
    QString clipPath() const { return web.root() + "/clip.mp4"; }

    static double durationOf(const QString& path) { return MediaFixtures::duration(MediaFixtures::probe(path)); }

private slots:
    void initTestCase()
    {
        CurlLoader::globalInit();
        QVERIFY(out.isValid());
        QVERIFY(web.start());
        // Four seconds long, which the duration check below relies on (source > 3.9).
        QVERIFY(MediaFixtures::toneVideoMp4(clipPath(), 4.0));
        // The title carries an escaped ampersand, so the parser must unescape it for the "Road &
        // tone" comparison to pass.
        QVERIFY(TestFiles::write(web.root() + "/page.html",
                                 TestPages::withVideo("Road &amp; tone", web.url("/clip.mp4"))));
    }

    void pageToFiles()
    {
        Config::create();
        FFMpegConvert::create();
        ParsersFactory::create();
        TaskManager::create();

        // Preset to a failure value, so reading Success back proves createParser wrote the result.
        Parser::ParseResult result = Parser::ConnectionError;
        const SmartParser parser = ParsersFactory::createParser(web.url("/page.html"), &result);
        QCOMPARE(result, Parser::Success);
        QCOMPARE(parser->formats.size(), 1);
        const FormatInfo format = parser->formats.first();
        QCOMPARE(format.title, QString("Road & tone"));
        QCOMPARE(format.width, 320);

        TaskManager::instance()->addTask(format, "Road tone", out.path(), Task::Normal);
        TaskManager::instance()->addTask(format, "Road clip", out.path(), Task::Video);

        // As the main window's start timer does.
        QTimer tick;
        connect(&tick, &QTimer::timeout, this, [] {
            // nextTask may give a null pointer when nothing is due, so each tick starts at most
            // one task.
            const QSharedPointer<Task> next = TaskManager::instance()->nextTask();
            if (next)
                next->startDownload();
        });
        tick.start(1000);
        // Polls for up to 120 s until both tasks are finished.
        QTRY_COMPARE_WITH_TIMEOUT(TaskManager::instance()->tasks(Task::Finished).size(), 2, 120000);
        tick.stop();
        for (const QSharedPointer<Task>& task : TaskManager::instance()->tasks(-1))
            QCOMPARE(task->stateText(), QString("Downloaded"));

        const QString mp3 = out.path() + "/Road tone.mp3";
        const QJsonObject audio = MediaFixtures::audioStream(MediaFixtures::probe(mp3));
        QCOMPARE(audio.value("codec_name").toString(), QString("mp3"));
        QCOMPARE(audio.value("bit_rate").toString(), QString("128000"));
        const double converted = durationOf(mp3);
        const double source = durationOf(clipPath());
        // Example: a 4.0 s source lets the MP3 last from 3.8 s to 4.2 s.
        QVERIFY2(source > 3.9 && qAbs(converted - source) < 0.2,
                 qPrintable(QString("%1 s against %2 s").arg(converted).arg(source)));
        QCOMPARE(TestFiles::read(out.path() + "/Road clip.mp4"), TestFiles::read(clipPath()));

        // The list survives the manager.
        TaskManager::destroy();
        // The new manager reads the saved list back; the tasks must come in the order they were
        // added, with their state, folder, format and quality intact.
        TaskManager::create();
        const QList<QSharedPointer<Task> > again = TaskManager::instance()->tasks(-1);
        QCOMPARE(again.size(), 2);
        QCOMPARE(again.at(0)->name, QString("Road tone"));
        QCOMPARE(again.at(1)->name, QString("Road clip"));
        for (const QSharedPointer<Task>& task : again) {
            QCOMPARE(task->lockedState(), int(Task::Finished));
            QCOMPARE(task->dir, out.path());
            QCOMPARE(task->formatInfo().url, format.url);
            QVERIFY(task->formatInfo() == format);
        }
        QCOMPARE(again.at(1)->quality, qint32(Task::Video));

        TaskManager::destroy();
        ParsersFactory::destroy();
        FFMpegConvert::destroy();
        Config::destroy();
    }
};

QTEST_GUILESS_MAIN(TestRoad)
#include "tst_road.moc"
