/*
 * Qt Test suite that drives one PlayWidget panel against the shared FFMpegPlay engine. Each test
 * either plays a real fixture file from a temporary folder and waits for the panel or engine to
 * react, or loads a failing track and then overwrites the engine's public fields and forces one
 * tick. It then checks labels, slider and buttons found by object name. One panel and one engine
 * serve the whole run: initTestCase creates them and cleanupTestCase destroys them, so each test
 * inherits whatever state the previous one left.
 */
#include "player/ffmpegplay.h"
#include "platform/apppaths.h"
#include "player/playwidget.h"
#include "tests/support/mediafixtures.h"
#include "tests/support/movedfolder.h"
#include "tests/support/namedchild.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

class TestPlayWidget : public QObject
{
    Q_OBJECT

    QTemporaryDir media;
    // Shared by every test; created in initTestCase, so no helper below may run before it.
    PlayWidget* panel = nullptr;
    // Counts fake loads so each gets a distinct default title "Fake N"; the tick test compares
    // against the current count.
    int fakeTracks = 0;

    static FFMpegPlay* engine() { return FFMpegPlay::instance(); }

    template <typename T>
    T* child(const char* name) const
    {
        return namedChild<T>(panel, name);
    }

    QString title() const { return child<QLabel>("music_title")->text(); }

    // Loads a track whose play fails at once, then makes the engine report the given
    // values as if it were playing, and lets the panel show them.
    void showFakeTrack(qint64 duration, qint64 decoded, qint64 current, const QString& name = QString())
    {
        ++fakeTracks;
        // Nothing is ever written at "nothing", so the load fails and the engine stops on its own.
        panel->play(media.filePath("nothing"), name.isEmpty() ? QString("Fake %1").arg(fakeTracks) : name, false);
        // The failed load must finish first, or the engine's own writes could overwrite the values
        // set below.
        QVERIFY(engine()->wait(5000));
        // seekSlider uses this same rate to compute the expected play position.
        engine()->bytesPerSecond = 176400;
        engine()->durationMs = duration;
        engine()->decodedMs = decoded;
        engine()->currentMs = current;
        // Reset so seekSlider can tell whether a seek set it.
        engine()->skipCounter = 0;
        engine()->state = FFMpegPlay::Playing;
        engine()->started = true;
        // One forced tick copies the faked values into the widgets without waiting for the timer.
        panel->slot_tick_timer();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(media.isValid());
        // The engine exists before the panel, which reaches it through FFMpegPlay::instance().
        FFMpegPlay::init();
        panel = new PlayWidget(nullptr);
        QCOMPARE(PlayWidget::instance(), panel);
    }

    void tickShowsTimeAndDecodedPart_data()
    {
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<qint64>("decoded");
        QTest::addColumn<qint64>("current");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("stops");

        // Minutes are not carried into hours.
        QTest::newRow("over an hour") << qint64(3725000) << qint64(3725000) << qint64(65000) << "01:05 / 62:05"
                                      << "stop:0.997 #bbb, stop:1.000 #666";
        // 11100000 ms is 11100 s, that is 185:00; 11000000 ms is 183:20.
        QTest::newRow("over three hours") << qint64(11100000) << qint64(11100000) << qint64(11000000)
                                          << "183:20 / 185:00" << "stop:0.997 #bbb, stop:1.000 #666";
        // 50000 of 100000 decoded gives a light stop at 0.500 and the dark one 0.003 after it.
        QTest::newRow("half decoded") << qint64(100000) << qint64(50000) << qint64(0) << "00:00 / 01:40"
                                      << "stop:0.500 #bbb, stop:0.503 #666";
    }

    void tickShowsTimeAndDecodedPart()
    {
        QFETCH(qint64, duration);
        QFETCH(qint64, decoded);
        QFETCH(qint64, current);
        QFETCH(QString, time);
        QFETCH(QString, stops);

        showFakeTrack(duration, decoded, current);
        QVERIFY(panel->isEnabled());
        QCOMPARE(title(), QString("Fake %1").arg(fakeTracks));
        const QLabel* label = child<QLabel>("time_label");
        QCOMPARE(label->text(), time);
        // The whole time shows, however many minutes it counts.
        QVERIFY(label->fontMetrics().horizontalAdvance(time) <= label->contentsRect().width());
        // A minimum width keeps short times from shrinking the label.
        QVERIFY(label->width() >= 90);
        auto* slider = child<QSlider>("seek_slider");
        QCOMPARE(slider->maximum(), int(duration));
        QCOMPARE(slider->value(), int(current));
        QVERIFY2(slider->styleSheet().contains(stops), qPrintable(slider->styleSheet()));
        QCOMPARE(child<QPushButton>("play_btn")->toolTip(), QString("Pause"));
    }

    // A title comes from a web page: markup in it shows as it stands.
    void titleIsPlainText()
    {
        showFakeTrack(100000, 100000, 0, "<b>x</b>");
        QCOMPARE(title(), QString("<b>x</b>"));
        QCOMPARE(child<QLabel>("music_title")->textFormat(), Qt::PlainText);
    }

    void seekSlider_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("slider");
        QTest::addColumn<qint64>("current");
        QTest::addColumn<int>("skip");

        // The engine sits at 10000 ms with 40000 of 100000 decoded. A target past 40000 is clamped
        // there and seeks. A move of exactly 1000 ms only moves the slider. A move of 1001 ms
        // either way seeks and sets skipCounter to 10.
        QTest::newRow("past the decoded part") << 90000 << 40000 << qint64(40000) << 10;
        QTest::newRow("within a second") << 11000 << 11000 << qint64(10000) << 0;
        QTest::newRow("more than a second") << 11001 << 11001 << qint64(11001) << 10;
        QTest::newRow("back more than a second") << 8999 << 8999 << qint64(8999) << 10;
    }

    void seekSlider()
    {
        QFETCH(int, value);
        QFETCH(int, slider);
        QFETCH(qint64, current);
        QFETCH(int, skip);

        showFakeTrack(100000, 40000, 10000);
        child<QSlider>("seek_slider")->setValue(value);
        QCOMPARE(child<QSlider>("seek_slider")->value(), slider);
        QCOMPARE(engine()->currentMs.load(), current);
        QCOMPARE(engine()->skipCounter.load(), skip);
        // The within-a-second row never seeks, so playPosition is not checked for it.
        if (current != 10000)
            QCOMPARE(FFMpegPlay::playPosition, 176400 * current / 1000 / 8 * 8);
        // A static value, so it is cleared before the next row.
        FFMpegPlay::playPosition = 0;
    }

    void showsEngineErrors_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");

        // The message names the user's file, not the copy the engine was given.
        QTest::newRow("missing") << "missing.mp3" << "File not found:  " + media.filePath("missing.mp3");
        // Made by pictureOnly below; missing.mp3 is never created.
        QTest::newRow("no sound") << "picture.mp4" << "Unable to play track";
    }

    void showsEngineErrors()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);

        const QString path = media.filePath(name);
        if (name.endsWith(".mp4"))
            QVERIFY(MediaFixtures::pictureOnly(path, 1.0));
        panel->play(path, name, false);
        // Until the engine answers, the panel shows placeholders.
        QCOMPARE(title(), QString("Please Wait"));
        QCOMPARE(child<QLabel>("time_label")->text(), QString("--:-- / --:--"));
        QTRY_COMPARE_WITH_TIMEOUT(title(), message, 5000);
        // After an error the panel stays disabled.
        QVERIFY(!panel->isEnabled());
    }

    // A track that could not be played is loaded again when asked for again.
    void failedTrackIsLoadedAgain()
    {
        const QString path = media.filePath("late.mp3");
        // The file does not exist yet, so this load fails.
        panel->play(path, "Late", false);
        QTRY_VERIFY_WITH_TIMEOUT(engine()->hasError(), 5000);

        // The same path must be loaded anew, unlike a track that played.
        QVERIFY(MediaFixtures::toneAudio(path, 1.0));
        panel->play(path, "Late", false);
        QTRY_VERIFY_WITH_TIMEOUT(panel->isEnabled(), 5000);
        QCOMPARE(title(), QString("Late"));
    }

    void playsToTheEndAndAgain()
    {
        const QString path = media.filePath("one.mp3");
        QVERIFY(MediaFixtures::toneAudio(path, 1.0));
        panel->play(path, "One", false);
        // The panel stays disabled while the engine loads.
        QVERIFY(!panel->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(panel->isEnabled(), 5000);
        QCOMPARE(title(), QString("One"));
        QCOMPARE(child<QPushButton>("play_btn")->toolTip(), QString("Pause"));
        // The engine plays a copy at copyPath, which must match the source byte for byte in size.
        QCOMPARE(QFile(PlayWidget::copyPath()).size(), QFile(path).size());

        // The end of the track acts as the stop button.
        QTRY_COMPARE_WITH_TIMEOUT(engine()->state.load(), int(FFMpegPlay::Stopped), 8000);
        // Reaching the end resets the position as the stop button does.
        QCOMPARE(FFMpegPlay::playPosition, qint64(0));
        QCOMPARE(child<QPushButton>("play_btn")->toolTip(), QString("Play"));
        QVERIFY(!child<QPushButton>("stop_btn")->isEnabled());

        // The same track again: resumed from the start, not loaded again.
        panel->play(path, "One", false);
        // No wait is needed: the stopped track resumes at once.
        QCOMPARE(engine()->state.load(), int(FFMpegPlay::Playing));
        QVERIFY(engine()->started);
        QVERIFY(engine()->isRunning());
        QCOMPARE(child<QPushButton>("play_btn")->toolTip(), QString("Pause"));

        // Another track while this one plays: the engine takes the new one.
        const QString other = media.filePath("other.mp3");
        QVERIFY(MediaFixtures::toneAudio(other, 2.0, 22050, 1));
        panel->play(other, "Other", false);
        // started is cleared as soon as another track is asked for.
        QVERIFY(!engine()->started);
        QTRY_VERIFY_WITH_TIMEOUT(panel->isEnabled(), 5000);
        QCOMPARE(title(), QString("Other"));
        // A rate other than the fake tracks' 176400 shows the engine took the new file's values.
        QCOMPARE(engine()->bytesPerSecond.load(), qint64(44100));
        QCOMPARE(QFile(PlayWidget::copyPath()).size(), QFile(other).size());
        // Leaves the engine idle for the next test.
        engine()->stop();
    }

    void playsTheCopyWhenTheCachePathLeadsElsewhere_data()
    {
        QTest::addColumn<bool>("planted");  // another track at the copy's name where the path leads
        QTest::newRow("nothing at the copy's name there") << false;
        QTest::newRow("another track at the copy's name there") << true;
    }

    // Someone moves the run's cache folder and leaves a link in its place: the engine plays
    // the copy made in the run's folder, never whatever the link leads to.
    void playsTheCopyWhenTheCachePathLeadsElsewhere()
    {
        QFETCH(bool, planted);
        const QString path = media.filePath("mono.mp3");
        QVERIFY(MediaFixtures::toneAudio(path, 1.0, 22050, 1));
        QTemporaryDir elsewhere;
        if (planted) {
            // The planted file takes the copy's file name in the folder the cache path will lead
            // to.
            const QString theirs = elsewhere.filePath(QFileInfo(PlayWidget::copyPath()).fileName());
            QVERIFY(MediaFixtures::toneAudio(theirs, 1.0, 44100, 2));
        }
        MovedFolder moved(AppPaths::cacheFolder().path(), elsewhere.path());
        QVERIFY(moved.isMoved());

        // The data tag keeps the titles of the two rows apart, so the title check cannot pass on
        // the previous row's title.
        const QString name = QString("Moved, %1").arg(QTest::currentDataTag());
        panel->play(path, name, false);
        // Waiting for either outcome lets a failure report the engine's error text rather than a
        // timeout.
        QTRY_VERIFY_WITH_TIMEOUT(panel->isEnabled() || engine()->hasError(), 5000);
        QVERIFY2(!engine()->hasError(), qPrintable(engine()->error()));
        QTRY_COMPARE_WITH_TIMEOUT(title(), name, 5000);
        // mono.mp3 is made like other.mp3 above, which gave 44100; the planted file is made
        // differently, so this matches only when the copy of mono.mp3 plays.
        QCOMPARE(engine()->bytesPerSecond.load(), qint64(44100));
        engine()->stop();
    }

    void cleanupTestCase()
    {
        delete panel;
        // Deleting the panel must remove the copy; this is checked before the engine is destroyed.
        QVERIFY(!QFile::exists(PlayWidget::copyPath()));
        FFMpegPlay::destroy();
    }
};

QTEST_MAIN(TestPlayWidget)
#include "tst_playwidget.moc"
