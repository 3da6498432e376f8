/*
 * Tests ThumbnailGrabber, whose outcome is polled with take(). initTestCase makes a green video, a
 * short green video and a sound-only file in a temporary folder. outcomes checks what each file
 * yields when it is marked complete or still growing, and that the file name comes back with the
 * outcome. cancelledGrabIsForgotten checks cancel and wait. outcomeOf ties them together by
 * polling take until something other than Pending arrives.
 */
#include "engine/thumbnailgrabber.h"
#include "platform/apppaths.h"
#include "tests/support/mediafixtures.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QtTest>

// Grabs off the calling thread: each outcome is taken once, with the file it is for, and a
// cancelled grab's outcome is never taken.
class TestThumbnailGrabber : public QObject
{
    Q_OBJECT

    QTemporaryDir media;

    QString path(const QString& name) const { return media.filePath(name); }

    // Waits for the outcome of the grab under way; Pending when none comes.
    static ThumbnailGrabber::Outcome outcomeOf(ThumbnailGrabber& grabber, QImage& picture, QString& file)
    {
        ThumbnailGrabber::Outcome outcome = ThumbnailGrabber::Pending;
        // Polls every 20 ms for up to 30 s; qWait keeps the event loop running between polls. If
        // time runs out, Pending comes back and the caller's comparison fails.
        for (QDeadlineTimer deadline(30000); outcome == ThumbnailGrabber::Pending && !deadline.hasExpired();) {
            QTest::qWait(20);
            outcome = grabber.take(picture, file);
        }
        return outcome;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(media.isValid());
        QVERIFY(AppPaths::dataFolder().isOpen());
        QVERIFY(MediaFixtures::colourVideo(path("green.mp4"), "green", 12));
        QVERIFY(MediaFixtures::colourVideo(path("short.mp4"), "green", 1));
        QVERIFY(MediaFixtures::toneAudio(path("tone.mp3"), 12));
    }

    void outcomes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<int>("expected");
        QTest::newRow("video") << "green.mp4" << false << int(ThumbnailGrabber::Picture);
        QTest::newRow("sound only") << "tone.mp3" << true << int(ThumbnailGrabber::NoPicture);
        // The same short video gives no picture while marked as still growing, but does give one
        // once marked whole.
        QTest::newRow("short, still growing") << "short.mp4" << false << int(ThumbnailGrabber::NoPicture);
        QTest::newRow("short, whole") << "short.mp4" << true << int(ThumbnailGrabber::Picture);
    }

    void outcomes()
    {
        QFETCH(QString, name);
        QFETCH(bool, complete);
        QFETCH(int, expected);
        ThumbnailGrabber grabber;
        // grab returns true when it starts a grab.
        QVERIFY(grabber.grab(path(name), complete));
        QImage picture;
        QString file;
        QCOMPARE(int(outcomeOf(grabber, picture, file)), expected);
        QCOMPARE(file, path(name));
        if (expected == ThumbnailGrabber::Picture) {
            // Pictures come out at 120 by 90. The centre pixel, at (60, 45), must be clearly
            // green, and its colour name is printed on failure.
            QCOMPARE(picture.size(), QSize(120, 90));
            const QColor centre = picture.pixelColor(60, 45);
            QVERIFY2(centre.green() > 100 && centre.red() < 60 && centre.blue() < 60, qPrintable(centre.name()));
        } else {
            // When there is no picture, the image is left null.
            QVERIFY(picture.isNull());
        }
        // Taken once.
        QCOMPARE(grabber.take(picture, file), ThumbnailGrabber::Pending);
    }

    // A grab for a preview that was replaced: its outcome is dropped, whenever the grab
    // ends, and the next grab goes ahead.
    void cancelledGrabIsForgotten()
    {
        ThumbnailGrabber grabber;
        QVERIFY(grabber.grab(path("green.mp4"), true));
        // A second grab is refused while one is under way.
        QVERIFY(!grabber.grab(path("green.mp4"), true));
        grabber.cancel();
        // wait blocks until the cancelled grab has ended, for up to 30 s, so the take that follows
        // sees its final state.
        QVERIFY(grabber.wait(30000));
        QImage picture;
        QString file;
        QCOMPARE(grabber.take(picture, file), ThumbnailGrabber::Pending);
        QVERIFY(picture.isNull());

        // Once the cancelled grab is over, a new grab starts and delivers as usual.
        QVERIFY(grabber.grab(path("green.mp4"), true));
        QCOMPARE(outcomeOf(grabber, picture, file), ThumbnailGrabber::Picture);
        QCOMPARE(picture.size(), QSize(120, 90));
    }
};

QTEST_GUILESS_MAIN(TestThumbnailGrabber)
#include "tst_thumbnailgrabber.moc"
