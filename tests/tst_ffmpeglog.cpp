/*
 * Checks that FFmpeg's messages reach the app's log instead of the terminal, one " FFmpeg: ... "
 * line per finished message. The tests cover dropped quieter levels, replaced control characters,
 * repeats written once, cut overlong lines and whole lines from threads that send pieces at once.
 * errorOutputOf points the process's error channel at a file while the work runs, so a test can
 * check that the terminal stayed silent. init removes the log file before each test, so logLines()
 * sees only that test's lines.
 */
#include "engine/ffmpeglog.h"
#include "engine/log.h"
#include "engine/mediaprobe.h"
#include "platform/apppaths.h"
#include "tests/support/loglines.h"
#include "tests/support/mediafixtures.h"
#include "tests/support/testfiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

namespace {

// What work writes to the terminal's error channel while it runs.
template <typename Work>
QByteArray errorOutputOf(const QString& capture, Work work)
{
    // Flushed first, so that output buffered earlier is not written into the capture file.
    std::fflush(stderr);
    // The real error channel is kept here so that it can be put back after the work.
    const int saved = dup(STDERR_FILENO);
    const int into = open(QFile::encodeName(capture).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // If either call fails, nothing is redirected and a marker text is returned, so the probe
    // test's empty comparison fails instead of passing unchecked.
    if (saved < 0 || into < 0)
        return "(error channel not captured)";
    // After dup2, descriptor 2 writes to the file, and closing `into` leaves it as the file's only
    // handle.
    dup2(into, STDERR_FILENO);
    close(into);
    work();
    // Flushed again so that stdio output buffered by the work lands in the file before descriptor
    // 2 is restored.
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    return TestFiles::read(capture);
}

} // namespace

class TestFFmpegLog : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(AppPaths::dataFolder().isOpen());
    }

    void init() { QFile::remove(Log::filePath()); }

    // Probing a video refuses its picture decoder, and FFmpeg says so at length: into the
    // log, one line a message, and nothing on the terminal. The probe itself sees to
    // that; it runs first, before anything else here has installed the log.
    void probeMessagesGoToTheLog()
    {
        const QString clip = dir.filePath("clip.mp4");
        QVERIFY(MediaFixtures::clip(clip, "libx264", "aac", 1.0));
        bool found = false;
        // Only the probe runs while the error channel is redirected.
        const QByteArray terminal = errorOutputOf(dir.filePath("stderr.txt"), [&] { found = MediaProbe(clip).probe(); });
        QVERIFY(found);
        QCOMPARE(terminal, QByteArray());

        const QStringList refusals = logLines().filter("not on whitelist");
        QVERIFY(!refusals.isEmpty());
        for (const QString& line : refusals) {
            // The decoder's address after "0x" differs from run to run, so only the start and the
            // closing quote are checked.
            QVERIFY2(line.startsWith(" FFmpeg: [h264 @ 0x") && line.endsWith("' "), qPrintable(line));
            QVERIFY(!line.contains('\n') && !line.contains('\r'));
        }
        // The number in this line is the clip's size in bytes.
        QVERIFY(logLines().contains(" FFMpegPlay::run1: 0 0 " + QString::number(QFileInfo(clip).size()) + " "));
    }

    void messages_data()
    {
        QTest::addColumn<QList<int>>("levels");
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<QStringList>("lines");
        // In FFmpeg, a lower level number is more severe: FATAL ranks above ERROR and WARNING,
        // while INFO, VERBOSE and DEBUG rank below. That is why only "fatal" survives in the row
        // for quieter levels.
        const int warning = AV_LOG_WARNING, error = AV_LOG_ERROR, info = AV_LOG_INFO;
        QTest::newRow("one warning") << QList<int>{warning} << QStringList{"disk full\n"}
                                     << QStringList{" FFmpeg: disk full "};
        QTest::newRow("sent in pieces")
            << QList<int>{error, error, error} << QStringList{"stream ", "3 ", "broken\n"}
            << QStringList{" FFmpeg: stream 3 broken "};
        QTest::newRow("two lines in one piece") << QList<int>{warning} << QStringList{"first\nsecond\n"}
                                                << QStringList{" FFmpeg: first ", " FFmpeg: second "};
        QTest::newRow("quieter levels dropped")
            << QList<int>{info, AV_LOG_DEBUG, AV_LOG_VERBOSE, AV_LOG_FATAL}
            << QStringList{"info\n", "debug\n", "verbose\n", "fatal\n"} << QStringList{" FFmpeg: fatal "};
        QTest::newRow("unfinished line waits") << QList<int>{warning} << QStringList{"no end yet"} << QStringList{};
        QTest::newRow("control characters") << QList<int>{warning} << QStringList{"a\rb\x1b[31mc\n"}
                                            << QStringList{" FFmpeg: a?b?[31mc "};
        // The first two messages differ only in the address after "0x", so the second counts as a
        // repeat and is not written.
        QTest::newRow("repeat within a minute written once")
            << QList<int>{warning, warning, warning}
            << QStringList{"[h264 @ 0x5501] refused\n", "[h264 @ 0x77ff02] refused\n", "other\n"}
            << QStringList{" FFmpeg: [h264 @ 0x5501] refused ", " FFmpeg: other "};
        QTest::newRow("empty line") << QList<int>{warning} << QStringList{"\n"} << QStringList{};
        // The first 100 characters past maxLineBytes are dropped, and so are "more" and " of it"
        // until the newline. "next" then starts a fresh line.
        const QString longText(FFmpegLog::maxLineBytes + 100, 'x');
        QTest::newRow("endless line cut")
            << QList<int>{warning, warning, warning} << QStringList{longText, "more", " of it\nnext\n"}
            << QStringList{" FFmpeg: " + longText.left(FFmpegLog::maxLineBytes) + " ", " FFmpeg: next "};
    }

    void messages()
    {
        QFETCH(QList<int>, levels);
        QFETCH(QStringList, pieces);
        FFmpegLog::install();
        // Each row in a thread of its own, so that an unfinished line stays with it.
        std::thread([&] {
            for (int i = 0; i < pieces.size(); ++i)
                av_log(nullptr, levels.at(i), "%s", pieces.at(i).toUtf8().constData());
        }).join();
        QTEST(logLines(), "lines");
    }

    // Threads that send their lines in pieces at the same time each get whole lines.
    void threadsKeepTheirLinesWhole()
    {
        FFmpegLog::install();
        // 8 threads × 40 lines = 320 expected log lines, each built from three av_log calls.
        const int threads = 8, linesEach = 40;
        std::vector<std::thread> senders;
        for (int t = 0; t < threads; ++t) {
            senders.emplace_back([t] {
                for (int n = 0; n < linesEach; ++n) {
                    av_log(nullptr, AV_LOG_WARNING, "thread %d ", t);
                    av_log(nullptr, AV_LOG_WARNING, "line %d ", n);
                    av_log(nullptr, AV_LOG_WARNING, "end\n");
                }
            });
        }
        for (std::thread& sender : senders)
            sender.join();
        const QStringList lines = logLines();
        // An exact count of 320 shows that no line was split apart or merged with another.
        QCOMPARE(lines.size(), threads * linesEach);
        for (int t = 0; t < threads; ++t) {
            for (int n = 0; n < linesEach; ++n)
                QVERIFY(lines.contains(QString(" FFmpeg: thread %1 line %2 end ").arg(t).arg(n)));
        }
    }
};

QTEST_GUILESS_MAIN(TestFFmpegLog)
#include "tst_ffmpeglog.moc"
