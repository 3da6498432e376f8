#include "engine/log.h"
#include "platform/apppaths.h"
#include "player/ffmpegplay.h"
#include "tests/support/cachedisk.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/testfiles.h"
#include "tests/support/mediafixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <SDL/SDL.h>

#include <cstring>
#include <limits>
#include <stdexcept>
#include <sys/statvfs.h>

// Sends the audio output into a file instead of the dummy device, fast (a chunk every
// millisecond): SDL's audio is started again with its disk writer, and again as before
// at the end, when the engine is stopped first. The engine must not be playing at the
// start.
class OutputToFile
{
public:
    explicit OutputToFile(const QString& path)
        : driver(qgetenv("SDL_AUDIODRIVER"))
    {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(path));
        qputenv("SDL_DISKAUDIODELAY", "1");
        started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    }
    ~OutputToFile()
    {
        FFMpegPlay::instance()->stop();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        qunsetenv("SDL_DISKAUDIOFILE");
        qunsetenv("SDL_DISKAUDIODELAY");
        qputenv("SDL_AUDIODRIVER", driver);
        SDL_InitSubSystem(SDL_INIT_AUDIO);
    }
    OutputToFile(const OutputToFile&) = delete;
    OutputToFile& operator=(const OutputToFile&) = delete;

    bool started = false;

private:
    QByteArray driver;
};

class TestFFMpegPlay : public QObject
{
    Q_OBJECT

    QTemporaryDir media;
    // What fillBuffer() lets the engine play.
    QByteArray pcm;

    static FFMpegPlay* engine() { return FFMpegPlay::instance(); }

    QString mediaPath(const QString& name) const { return media.filePath(name); }

    // A 30-second tone in MP3, made at its first use; empty when it can't be made.
    QString longTone() const
    {
        const QString path = mediaPath("long.mp3");
        return QFile::exists(path) || MediaFixtures::toneAudio(path, 30.0) ? path : QString();
    }

    // A tone of the given minutes in MP3 at a low rate (8 kHz mono, 16000 bytes a second
    // decoded), quick to make and to decode: one minute, repeated without encoding it again.
    bool longLowTone(const QString& path, int minutes) const
    {
        const QString minute = mediaPath("minute.mp3");
        return (QFile::exists(minute)
                || MediaFixtures::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=60",
                                          "-ac", "1", "-c:a", "libmp3lame", "-b:a", "8k", minute}))
            && MediaFixtures::ffmpeg({"-stream_loop", QString::number(minutes - 1), "-i", minute, "-c", "copy", path});
    }

    // The files in the cache folder but those of the run's own (its record and its locks).
    static QStringList cacheFiles()
    {
        QStringList files = QDir(AppPaths::cacheFolder().path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const char* runs : {"data-folder", "in-use.lock", "Quillmoor.lock", "Quillmoor.segment"})
            files.removeAll(runs);
        return files;
    }

    static QByteArray noise(int size)
    {
        QRandomGenerator random(7);
        QByteArray bytes(size, Qt::Uninitialized);
        for (char& b : bytes)
            b = char(random.bounded(256));
        return bytes;
    }

    // A buffer of `seconds` of 44.1 kHz stereo (plus the margin) holding 1001, -1001, ...,
    // decoded up to `stored` bytes (all of it when negative).
    void fillBuffer(qint64 seconds, qint64 stored = -1)
    {
        engine()->stop();
        const qint64 size = 176400 * seconds + FFMpegPlay::bufferMargin;
        pcm = MediaFixtures::samples(std::vector<qint16>{1001, -1001}, int(size / 4));
        FFMpegPlay::pcmBuffer = reinterpret_cast<quint8*>(pcm.data());
        FFMpegPlay::pcmBufferSize = size;
        FFMpegPlay::pcmStored = stored < 0 ? pcm.size() : stored;
        engine()->bytesPerSecond = 176400;
        engine()->durationMs = seconds * 1000;
    }

    static QByteArray bufferStart(qint64 count)
    {
        QMutexLocker lock(&FFMpegPlay::audioMutex);
        if (!FFMpegPlay::pcmBuffer)
            return QByteArray();
        return QByteArray(reinterpret_cast<const char*>(FFMpegPlay::pcmBuffer),
                          int(qMin(count, FFMpegPlay::pcmStored)));
    }

    static qint64 position()
    {
        QMutexLocker lock(&FFMpegPlay::audioMutex);
        return FFMpegPlay::playPosition;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(media.isValid());
        FFMpegPlay::init();
    }

    void audioCallback_data()
    {
        QTest::addColumn<int>("volume");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("skip");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("decoded");
        QTest::addColumn<bool>("finished");
        QTest::addColumn<int>("calls");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("current");

        const qint64 end = 176400 * 2 + FFMpegPlay::bufferMargin;
        // The chunk plays at the given volume; currentMs is the position's time.
        QTest::newRow("volume 50") << 50 << false << 1 << 0 << qint64(0) << qint64(2000) << false << 1
                                   << 500 << -500 << qint64(4096) << qint64(0);
        QTest::newRow("volume 100") << 100 << false << 1 << 0 << qint64(0) << qint64(2000) << false << 1
                                    << 1001 << -1001 << qint64(4096) << qint64(0);
        QTest::newRow("time from position") << 100 << false << 1 << 0 << qint64(264600) << qint64(2000)
                                            << false << 1 << 1001 << -1001 << qint64(268696) << qint64(1500);
        QTest::newRow("time clamped to length") << 100 << false << 1 << 0 << qint64(400000) << qint64(2000)
                                                << true << 1 << 1001 << -1001 << qint64(404096) << qint64(2000);
        QTest::newRow("muted advances") << 50 << true << 1 << 0 << qint64(0) << qint64(2000) << false << 1 << 0
                                        << 0 << qint64(4096) << qint64(0);
        // Silence without moving (currentMs keeps its 777).
        QTest::newRow("paused") << 50 << false << 3 << 0 << qint64(0) << qint64(2000) << false << 1 << 0 << 0
                                << qint64(0) << qint64(777);
        QTest::newRow("stopped") << 50 << false << 2 << 0 << qint64(0) << qint64(2000) << false << 1 << 0 << 0
                                 << qint64(0) << qint64(777);
        QTest::newRow("opening") << 50 << false << 0 << 0 << qint64(0) << qint64(2000) << false << 1 << 0 << 0
                                 << qint64(0) << qint64(777);
        QTest::newRow("nine skipped") << 50 << false << 1 << 10 << qint64(0) << qint64(2000) << false << 9 << 0
                                      << 0 << qint64(0) << qint64(777);
        QTest::newRow("tenth plays") << 50 << false << 1 << 10 << qint64(0) << qint64(2000) << false << 10
                                     << 500 << -500 << qint64(4096) << qint64(0);
        QTest::newRow("no room for a chunk") << 50 << false << 1 << 0 << end - 4096 << qint64(3000) << true << 1
                                             << 0 << 0 << end - 4096 << qint64(777);
        QTest::newRow("room for one more") << 50 << false << 1 << 0 << end - 4100 << qint64(3000) << true << 1
                                           << 500 << -500 << end - 4 << qint64(2000);
        QTest::newRow("ahead of decoder") << 50 << false << 1 << 0 << qint64(176400) << qint64(1000) << false
                                          << 1 << 0 << 0 << qint64(176400) << qint64(777);
        QTest::newRow("whole track decoded") << 50 << false << 1 << 0 << qint64(176400 * 2) << qint64(1000)
                                             << true << 1 << 500 << -500 << qint64(176400 * 2 + 4096)
                                             << qint64(2000);
    }

    void audioCallback()
    {
        QFETCH(int, volume);
        QFETCH(bool, muted);
        QFETCH(int, state);
        QFETCH(int, skip);
        QFETCH(qint64, start);
        QFETCH(qint64, decoded);
        QFETCH(bool, finished);
        QFETCH(int, calls);
        QFETCH(int, left);
        QFETCH(int, right);
        QFETCH(qint64, position);
        QFETCH(qint64, current);

        fillBuffer(2);
        engine()->setVolume(volume);
        engine()->muted = muted;
        engine()->state = state;
        engine()->skipCounter = skip;
        engine()->decodedMs = decoded;
        engine()->decodeFinished = finished;
        engine()->currentMs = 777;
        FFMpegPlay::playPosition = start;

        QByteArray out(4096, char(0x55));
        for (int i = 0; i < calls; ++i) {
            out.fill(char(0x55));
            FFMpegPlay::audioCallback(nullptr, reinterpret_cast<quint8*>(out.data()), out.size());
        }
        qint16 samples[2];
        std::memcpy(samples, out.constData(), 4);
        QCOMPARE(int(samples[0]), left);
        QCOMPARE(int(samples[1]), right);
        if (left == 0)
            QCOMPARE(out, QByteArray(4096, 0)); // the whole chunk is silent
        QCOMPARE(FFMpegPlay::playPosition, position);
        QCOMPARE(engine()->currentMs.load(), current);

        engine()->muted = false;
        engine()->decodeFinished = false;
        engine()->stop();
    }

    // Only what the decoder has stored is read. While it decodes, a chunk waits in silence
    // until all of it is stored, so that no sound is skipped; once the track has ended
    // early (a full disk), what lies beyond its end plays as silence to the buffer's end.
    void callbackReadsOnlyWhatIsStored_data()
    {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<qint64>("decoded");
        QTest::addColumn<bool>("finished");
        QTest::addColumn<int>("played");
        QTest::addColumn<qint64>("position");

        QTest::newRow("track ended within the chunk") << qint64(2048) << qint64(11) << true << 2048
                                                      << qint64(4096);
        QTest::newRow("decoder within the chunk") << qint64(2048) << qint64(11) << false << 0 << qint64(0);
        QTest::newRow("decoder one sample short") << qint64(4092) << qint64(23) << false << 0 << qint64(0);
        QTest::newRow("chunk just stored") << qint64(4096) << qint64(23) << false << 4096 << qint64(4096);
    }

    void callbackReadsOnlyWhatIsStored()
    {
        QFETCH(qint64, stored);
        QFETCH(qint64, decoded);
        QFETCH(bool, finished);
        QFETCH(int, played);
        QFETCH(qint64, position);

        fillBuffer(2, stored);
        engine()->setVolume(100);
        engine()->state = FFMpegPlay::Playing;
        engine()->skipCounter = 0;
        engine()->decodedMs = decoded;
        engine()->decodeFinished = finished;
        FFMpegPlay::playPosition = 0;
        QByteArray out(4096, char(0x55));
        FFMpegPlay::audioCallback(nullptr, reinterpret_cast<quint8*>(out.data()), out.size());
        QCOMPARE(out.left(played), pcm.left(played));
        QCOMPARE(out.mid(played), QByteArray(4096 - played, 0));
        QCOMPARE(FFMpegPlay::playPosition, position);
        engine()->decodeFinished = false;
        engine()->stop();
    }

    // The output from a track's start is its sound, whole and in order: the callback
    // never plays past what the decoder has handed over while it decodes. Silent chunks
    // are the output's waits (before the start, or for the decoder).
    void playsTheStartOfATrackWhole()
    {
        const QString path = longTone();
        QVERIFY(!path.isEmpty());
        const QString output = mediaPath("output.raw");
        OutputToFile capture(output);
        QVERIFY(capture.started);
        engine()->setVolume(100);
        engine()->play(path, false);
        QTRY_VERIFY_WITH_TIMEOUT(engine()->currentMs > 2000, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(engine()->decodeFinished || engine()->hasError(), 10000);
        QVERIFY2(!engine()->hasError(), qPrintable(engine()->error()));
        const QByteArray decoded = bufferStart(176400);
        engine()->stop(); // the output file is complete once the device is closed

        const QByteArray written = TestFiles::read(output);
        const QByteArray silence(4096, 0);
        QByteArray played;
        for (int at = 0; at + 4096 <= written.size() && played.size() < decoded.size(); at += 4096) {
            if (written.mid(at, 4096) != silence)
                played += written.mid(at, 4096);
        }
        QVERIFY(played.size() >= decoded.size());
        QCOMPARE(played.left(decoded.size()), decoded);
    }

    void seek_data()
    {
        QTest::addColumn<bool>("started");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("current");

        QTest::newRow("1500") << true << qint64(10000) << qint64(1500) << qint64(264600) << qint64(1500);
        QTest::newRow("1501 to 8 bytes") << true << qint64(10000) << qint64(1501) << qint64(264776)
                                         << qint64(1501);
        QTest::newRow("the end") << true << qint64(10000) << qint64(10000) << qint64(1764000) << qint64(10000);
        QTest::newRow("before first packet") << false << qint64(10000) << qint64(1500) << qint64(12345)
                                             << qint64(42);
        QTest::newRow("negative") << true << qint64(10000) << qint64(-1) << qint64(12345) << qint64(42);
        QTest::newRow("past the end") << true << qint64(10000) << qint64(10001) << qint64(12345) << qint64(42);
        QTest::newRow("no length") << true << qint64(0) << qint64(0) << qint64(12345) << qint64(42);
    }

    void seek()
    {
        QFETCH(bool, started);
        QFETCH(qint64, duration);
        QFETCH(qint64, ms);
        QFETCH(qint64, position);
        QFETCH(qint64, current);

        engine()->stop();
        engine()->bytesPerSecond = 176400;
        engine()->durationMs = duration;
        engine()->started = started;
        engine()->currentMs = 42;
        FFMpegPlay::playPosition = 12345;
        engine()->seek(ms);
        QCOMPARE(FFMpegPlay::playPosition, position);
        QCOMPARE(engine()->currentMs.load(), current);
        engine()->stop();
    }

    void isAtEnd_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<bool>("atEnd");

        QTest::newRow("start") << qint64(100000) << qint64(0) << false;
        QTest::newRow("no buffer") << qint64(0) << qint64(0) << false;
        QTest::newRow("one chunk left") << qint64(100000) << qint64(100000 - 4096) << false;
        QTest::newRow("less than a chunk left") << qint64(100000) << qint64(100000 - 4095) << true;
        QTest::newRow("the end") << qint64(100000) << qint64(100000) << true;
    }

    void isAtEnd()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, position);
        QFETCH(bool, atEnd);

        FFMpegPlay::pcmBufferSize = size;
        FFMpegPlay::playPosition = position;
        QCOMPARE(engine()->isAtEnd(), atEnd);
        FFMpegPlay::pcmBufferSize = 0;
        FFMpegPlay::playPosition = 0;
    }

    void bufferSeconds_data()
    {
        QTest::addColumn<qint64>("durationUs");
        QTest::addColumn<qint64>("fileSize");
        QTest::addColumn<qint64>("bitRate");
        QTest::addColumn<qint64>("seconds");

        const qint64 none = qint64(0x8000000000000000ULL); // FFmpeg's "no value"
        const qint64 hourUs = qint64(3600) * 1000000;
        QTest::newRow("fraction dropped") << qint64(10900000) << qint64(0) << qint64(0) << qint64(10);
        QTest::newRow("under a second") << qint64(500000) << qint64(0) << qint64(0) << qint64(0);
        QTest::newRow("estimated from bit rate") << none << qint64(1600000) << qint64(128000) << qint64(101);
        QTest::newRow("unknown") << none << qint64(1600000) << qint64(0) << qint64(-1);
        QTest::newRow("five hours") << 5 * hourUs << qint64(0) << qint64(0) << qint64(18000);
        QTest::newRow("a week") << 168 * hourUs << qint64(0) << qint64(0) << qint64(604800);
        // The panel counts milliseconds in an int.
        QTest::newRow("a broken header's century") << 876000 * hourUs << qint64(0) << qint64(0)
                                                   << FFMpegPlay::maxSeconds;
        QTest::newRow("an estimate of years") << none << (qint64(1) << 40) << qint64(8) << FFMpegPlay::maxSeconds;
    }

    void bufferSeconds()
    {
        QFETCH(qint64, durationUs);
        QFETCH(qint64, fileSize);
        QFETCH(qint64, bitRate);
        QFETCH(qint64, seconds);
        QCOMPARE(FFMpegPlay::bufferSeconds(durationUs, fileSize, bitRate), seconds);
        QVERIFY(seconds * 1000 <= std::numeric_limits<int>::max());
    }

    // A complete short MP3 (under the 32000 bytes a growing file must reach) plays through,
    // from a path of more than 1024 bytes.
    void playsShortTrackToItsEnd()
    {
        QString folder = media.path();
        for (int i = 0; i < 6; ++i)
            folder += "/" + QString(180, QChar('a' + i));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + "/short.mp3";
        QVERIFY(QFile::encodeName(path).size() > 1100);
        QVERIFY(MediaFixtures::toneAudio(path, 1.0));
        QVERIFY(QFileInfo(path).size() < 32000);

        engine()->setVolume(50);
        engine()->play(path, false);
        QTRY_VERIFY_WITH_TIMEOUT(engine()->started, 3000);
        QCOMPARE(engine()->state.load(), int(FFMpegPlay::Playing));
        QTRY_VERIFY_WITH_TIMEOUT(engine()->isAtEnd(), 8000);
        QVERIFY2(!engine()->hasError(), qPrintable(engine()->error()));
        QCOMPARE(engine()->durationMs.load(), qint64(1000));
        QVERIFY(engine()->decodedMs >= engine()->durationMs);
        QCOMPARE(engine()->currentMs.load(), engine()->durationMs.load());
        QElapsedTimer clock;
        clock.start();
        engine()->stop();
        QVERIFY(clock.elapsed() < 1000);
        QVERIFY(!FFMpegPlay::pcmBuffer);
    }

    // The buffer holds what FFmpeg's own tool decodes: 16-bit, the track's rate, at most
    // two channels.
    void decodesLikeTheFFmpegTool_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<qint64>("bytesPerSecond");

        QTest::newRow("mp3 stereo") << "stereo.mp3" << 44100 << 2 << qint64(176400);
        QTest::newRow("mp3 mono") << "mono.mp3" << 22050 << 1 << qint64(44100);
        QTest::newRow("aac 5.1 mixed down") << "surround.m4a" << 48000 << 6 << qint64(192000);
    }

    void decodesLikeTheFFmpegTool()
    {
        QFETCH(QString, name);
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(qint64, bytesPerSecond);

        const QString path = mediaPath(name);
        const QString reference = path + ".raw";
        QVERIFY(MediaFixtures::toneAudio(path, 3.0, rate, channels));
        QVERIFY(MediaFixtures::ffmpeg({"-i", path, "-f", "s16le", "-ac", QString::number(qMin(channels, 2)),
                                       reference}));
        const QByteArray expected = TestFiles::read(reference);
        QVERIFY(expected.size() > 100000);

        engine()->play(path, false);
        QTRY_VERIFY_WITH_TIMEOUT(engine()->decodeFinished || engine()->hasError(), 10000);
        QVERIFY2(!engine()->hasError(), qPrintable(engine()->error()));
        QCOMPARE(engine()->bytesPerSecond.load(), bytesPerSecond);
        QCOMPARE(engine()->durationMs.load(), qint64(3000));
        QVERIFY(engine()->decodedMs >= 3000);

        const QByteArray pcm = bufferStart(expected.size());
        QCOMPARE(pcm.size(), expected.size());
        int worst = 0;
        for (int i = 0; i + 1 < pcm.size(); i += 2) {
            qint16 a, b;
            std::memcpy(&a, pcm.constData() + i, 2);
            std::memcpy(&b, expected.constData() + i, 2);
            worst = qMax(worst, qAbs(int(a) - int(b)));
        }
        QVERIFY2(worst <= 1, qPrintable(QString("largest difference %1").arg(worst)));
        engine()->stop();
    }

    // Of several sound tracks, the player plays the default one whole, not a shorter
    // commentary before it, and never a track that carried nothing, even a default one
    // whose rate and channels the container states.
    void playsTheSoundTrackAPlayerChooses_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<qint64>("bytesPerSecond");
        QTest::newRow("MKV, default track second") << "commentary.mkv" << 60 << qint64(16000);
        QTest::newRow("MP4, default track second") << "commentary.mp4" << 60 << qint64(16000);
        QTest::newRow("MPEG-TS, first PID without packets") << "silentpid.ts" << 3 << qint64(44100);
        QTest::newRow("MKV, default track without packets") << "emptydefault.mkv" << 25 << qint64(88200);
        QTest::newRow("MP4, default track without packets") << "emptydefault.mp4" << 25 << qint64(88200);
    }

    void playsTheSoundTrackAPlayerChooses()
    {
        QFETCH(QString, name);
        QFETCH(int, seconds);
        QFETCH(qint64, bytesPerSecond);
        const QString path = mediaPath(name);
        QVERIFY(name.startsWith("emptydefault") ? MediaFixtures::emptyDefaultTrack(path, seconds)
                : name.endsWith(".ts")            ? MediaFixtures::lateFirstPid(path, seconds, seconds)
                                                  : MediaFixtures::commentaryFirst(path, seconds));

        engine()->play(path, false);
        QTRY_VERIFY_WITH_TIMEOUT(engine()->decodeFinished || engine()->hasError(), 20000);
        QVERIFY2(!engine()->hasError(), qPrintable(engine()->error()));
        QCOMPARE(engine()->bytesPerSecond.load(), bytesPerSecond);
        // A track that ends early would have shortened the length to what it held.
        QCOMPARE(engine()->durationMs.load(), qint64(seconds) * 1000);
        QVERIFY(engine()->decodedMs >= seconds * 1000);
        engine()->stop();
    }

    // A download under way whose first part holds no packet of sound yet: the track is
    // chosen once the packets tell which one a player would choose, not kept to the
    // default one, which carries none.
    void playsTheSoundTrackOfAGrowingFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("MKV, default track without packets") << "growing.mkv";
        QTest::newRow("MP4, default track without packets") << "growing.mp4";
    }

    void playsTheSoundTrackOfAGrowingFile()
    {
        QFETCH(QString, name);
        const QString whole = mediaPath("whole-" + name);
        QVERIFY(MediaFixtures::emptyDefaultTrack(whole, 25.0, 40000));
        const QByteArray bytes = TestFiles::read(whole);
        const qint64 firstPacket = qMin(MediaFixtures::packetPlaces(whole, "a:1").front().pos,
                                        MediaFixtures::packetPlaces(whole, "v:0").front().pos);
        QVERIFY(firstPacket > 32000); // what a growing file needs before it is opened
        const QString path = mediaPath(name);
        QVERIFY(TestFiles::write(path, bytes.left(int(firstPacket))));
        QVERIFY(AppPaths::dataFolder().isOpen()); // for the log
        QFile::remove(Log::filePath());

        engine()->play(path, true);
        // The first part has been looked at; then the rest comes.
        QTRY_VERIFY_WITH_TIMEOUT(TestFiles::read(Log::filePath()).contains("err2: "), 10000);
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        QCOMPARE(file.write(bytes.mid(int(firstPacket))), bytes.size() - firstPacket);
        file.close();

        // The 660 Hz track, 44.1 kHz mono, plays; the file's last part waits for more to
        // come, as a download's does.
        QTRY_VERIFY_WITH_TIMEOUT(engine()->decodedMs > 1000 || engine()->hasError(), 20000);
        QVERIFY2(!engine()->hasError(), qPrintable(engine()->error()));
        QCOMPARE(engine()->bytesPerSecond.load(), qint64(88200));
        QCOMPARE(engine()->durationMs.load(), qint64(25000));
        engine()->stop();
    }

    void reportsFilesItCannotPlay_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("growing");
        QTest::addColumn<QString>("error");

        QTest::newRow("missing") << "missing.mp3" << QByteArray() << false << "^Not Found File$";
        QTest::newRow("noise") << "noise" << noise(600000) << false << "^av_open_input_file: -\\d+  LFS:600000$";
        // Complete: no reason to wait for it to become readable.
        QTest::newRow("short noise") << "short-noise" << noise(20000) << false
                                     << "^av_open_input_file: -\\d+  LFS:20000$";
        QTest::newRow("growing, stays short") << "growing.mp3" << QByteArray(20000, 0) << true << "^Time Out$";
        QTest::newRow("no audio stream") << "picture.mp4" << QByteArray() << false << "^audioStream==-1$";
        QTest::newRow("no length, no bit rate") << "live.mka" << QByteArray() << false << "^Unknown Duration$";
        QTest::newRow("header only") << "empty.wav" << QByteArray() << false << "^ERROR: no audio decoded$";
        // Rates no audio output takes are refused before one is opened.
        QTest::newRow("1 Hz") << "slow.wav" << MediaFixtures::wav(1, 2, 1, 16, QByteArray(40000, 0)) << false
                              << "^Unsupported Sample Rate: 1$";
        QTest::newRow("2^31-1 Hz") << "fast.wav" << MediaFixtures::wav(1, 2, 2147483647, 16, QByteArray(40000, 0))
                                   << false << "^Unsupported Sample Rate: 2147483647$";
    }

    void reportsFilesItCannotPlay()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, growing);
        QFETCH(QString, error);

        const QString path = mediaPath(name);
        const QString tone = "sine=sample_rate=44100:duration=2";
        if (name == "picture.mp4")
            QVERIFY(MediaFixtures::pictureOnly(path, 1.0));
        else if (name == "live.mka") // written as for a live stream: no length anywhere
            QVERIFY(MediaFixtures::ffmpeg({"-f", "lavfi", "-i", tone, "-c:a", "aac", "-live", "1", path}));
        else if (name == "empty.wav")
            QVERIFY(MediaFixtures::ffmpeg({"-f", "lavfi", "-i", tone, "-c:a", "pcm_s16le", "-frames:a", "0", path}));
        else if (!content.isEmpty())
            QVERIFY(TestFiles::write(path, content));

        engine()->waitLimitMs = 600;
        engine()->play(path, growing);
        QVERIFY(engine()->wait(10000));
        engine()->waitLimitMs = 30000;
        QVERIFY2(QRegularExpression(error).match(engine()->error()).hasMatch(), qPrintable(engine()->error()));
        QVERIFY(engine()->hasError());
        QVERIFY(!engine()->started);
        engine()->stop();
    }

    // The header and the data disagree: data beyond the buffer is dropped, and a track
    // shorter than its header ends where its data ends.
    void headerAndDataDisagree_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("shortened");

        QTest::newRow("two files joined") << "joined.mp3" << false;
        QTest::newRow("cut short") << "cut.mp3" << true;
    }

    void headerAndDataDisagree()
    {
        QFETCH(QString, name);
        QFETCH(bool, shortened);

        // The first file's own header gives the length of both: what follows it is too
        // short for FFmpeg to notice the join.
        const QString first = mediaPath("forty.mp3");
        const QString second = mediaPath("two.mp3");
        if (!QFile::exists(second)) {
            const QString tone = "sine=frequency=440:sample_rate=44100:duration=";
            QVERIFY(MediaFixtures::ffmpeg({"-f", "lavfi", "-i", tone + "40", "-ac", "2", "-b:a", "64k", first}));
            QVERIFY(MediaFixtures::ffmpeg({"-f", "lavfi", "-i", tone + "2", "-ac", "2", "-b:a", "64k", second}));
        }
        const QByteArray firstBytes = TestFiles::read(first);
        const QString path = mediaPath(name);
        QVERIFY(TestFiles::write(path, shortened ? firstBytes.left(firstBytes.size() / 2) : firstBytes + TestFiles::read(second)));

        engine()->play(path, false);
        QTRY_VERIFY_WITH_TIMEOUT(engine()->decodeFinished || engine()->hasError(), 20000);
        QVERIFY2(!engine()->hasError(), qPrintable(engine()->error()));
        if (!shortened) {
            QCOMPARE(engine()->durationMs.load(), qint64(40000));
            // Filled to the last byte; the rest did not fit and was dropped.
            QMutexLocker lock(&FFMpegPlay::audioMutex);
            QCOMPARE(engine()->decodedMs.load(), FFMpegPlay::pcmBufferSize * 1000 / engine()->bytesPerSecond);
        } else {
            QVERIFY(engine()->durationMs < 21000);
            QCOMPARE(engine()->durationMs.load(), engine()->decodedMs.load());
        }
        // It still comes to its end.
        engine()->seek(engine()->durationMs - 500);
        QTRY_VERIFY_WITH_TIMEOUT(engine()->isAtEnd(), 5000);
        engine()->stop();
    }

    // A track of more than three hours plays on past them: a seek to its last seconds
    // plays sound there. The decoded sound is kept in a file that has no name in the cache
    // folder, so nothing is left there.
    void playsBeyondThreeHours()
    {
        const QString path = mediaPath("three-hours.mp3");
        QVERIFY(longLowTone(path, 185));
        const qint64 lengthMs = qint64(MediaFixtures::duration(MediaFixtures::probe(path))) * 1000;
        QVERIFY(lengthMs >= 185 * 60000);

        engine()->setVolume(50);
        engine()->play(path, false);
        QTRY_VERIFY_WITH_TIMEOUT(engine()->decodeFinished || engine()->hasError(), 30000);
        QVERIFY2(!engine()->hasError(), qPrintable(engine()->error()));
        QCOMPARE(engine()->durationMs.load(), lengthMs);
        QVERIFY(engine()->decodedMs >= lengthMs);
        QCOMPARE(cacheFiles(), QStringList());

        engine()->seek(lengthMs - 1500);
        QTRY_VERIFY_WITH_TIMEOUT(engine()->currentMs > lengthMs - 1000, 3000);
        QByteArray out(4096, char(0x55));
        FFMpegPlay::audioCallback(nullptr, reinterpret_cast<quint8*>(out.data()), out.size());
        QVERIFY(out != QByteArray(4096, 0));
        engine()->stop();
        QCOMPARE(cacheFiles(), QStringList());
    }

    // A full disk (here: a limit on the size of files this process writes) ends the
    // decoding where the buffer's file took no more. The track plays to that point and
    // ends there; with no room at all, the play fails.
    void fullDiskEndsTheTrackEarly_data()
    {
        QTest::addColumn<int>("room");
        QTest::addColumn<QString>("error");

        QTest::newRow("about two seconds") << 400000 << QString();
        QTest::newRow("none") << 0 << "^ERROR: no room for decoded audio: .";
    }

    void fullDiskEndsTheTrackEarly()
    {
        QFETCH(int, room);
        QFETCH(QString, error);

        const QString path = longTone();
        QVERIFY(!path.isEmpty());
        {
            FileSizeLimit limit(room);
            engine()->play(path, false);
            QTRY_VERIFY_WITH_TIMEOUT(engine()->decodeFinished || engine()->hasError(), 10000);
        }
        if (!error.isEmpty()) {
            QVERIFY2(QRegularExpression(error).match(engine()->error()).hasMatch(), qPrintable(engine()->error()));
            engine()->stop();
            return;
        }
        QVERIFY2(!engine()->hasError(), qPrintable(engine()->error()));
        QCOMPARE(engine()->durationMs.load(), engine()->decodedMs.load());
        QVERIFY(engine()->durationMs > 1000);
        QVERIFY(engine()->decodedMs * 176400 / 1000 <= room);
        engine()->seek(engine()->durationMs - 500);
        QTRY_VERIFY_WITH_TIMEOUT(engine()->isAtEnd(), 5000);
        engine()->stop();
    }

    // The decoded sound leaves the disk it is kept on a reserve of free space for the other
    // programs writing there (on a 32 MiB disk, 2 MiB): a track that needs more than the
    // rest ends where that room ends, as on a full disk, and the log says why. The reserve
    // stays free all the while.
    void leavesTheDiskAReserve()
    {
        // About 37 MiB decoded.
        const QString path = mediaPath("forty-minutes.mp3");
        QVERIFY(longLowTone(path, 40));
        const qint64 lengthMs = qint64(MediaFixtures::duration(MediaFixtures::probe(path))) * 1000;
        QVERIFY(lengthMs >= 40 * 60000);

        // The cache folder on a small disk of its own, for this test only; the play ends
        // before the disk goes.
        CacheDisk cacheDisk("32m");
        if (!cacheDisk.isMounted())
            QSKIP("can't mount a small disk for the cache here");
        struct StopFirst {
            ~StopFirst() { FFMpegPlay::instance()->stop(); }
        } stopFirst;
        const qint64 mib = 1024 * 1024;
        auto freeBytes = [&] {
            struct statvfs st;
            return statvfs(cacheDisk.path().constData(), &st) == 0 ? qint64(st.f_bavail) * qint64(st.f_frsize) : -1;
        };

        engine()->play(path, false);
        qint64 leastFree = std::numeric_limits<qint64>::max();
        QElapsedTimer clock;
        clock.start();
        while (!engine()->decodeFinished && !engine()->hasError() && clock.elapsed() < 30000) {
            leastFree = std::min(leastFree, freeBytes());
            QThread::msleep(2);
        }
        leastFree = std::min(leastFree, freeBytes());
        QVERIFY(engine()->decodeFinished);
        QVERIFY2(!engine()->hasError(), qPrintable(engine()->error()));
        QVERIFY2(leastFree >= 2 * mib, qPrintable(QString::number(leastFree)));
        QVERIFY(TestFiles::read(Log::filePath())
                    .contains("FFMpegPlay: the decoded sound has no more room: the disk's last 2 MiB are left free"));
        // Ended early, but after the room there was.
        QCOMPARE(engine()->durationMs.load(), engine()->decodedMs.load());
        QVERIFY(engine()->durationMs < lengthMs);
        QVERIFY(engine()->decodedMs * 16000 / 1000 > 26 * mib);
        engine()->stop();
        QVERIFY(freeBytes() > 30 * mib);
    }

    // The thread looks at its stop flags while it waits for a file that stopped growing.
    void stopsPromptlyWhileWaitingForAGrowingFile_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("useQuit");

        QTest::newRow("too short to open") << 20000 << false;
        QTest::newRow("decoding, stop") << 200000 << false;
        QTest::newRow("decoding, quit") << 200000 << true;
    }

    void stopsPromptlyWhileWaitingForAGrowingFile()
    {
        QFETCH(int, bytes);
        QFETCH(bool, useQuit);

        const QString long30 = longTone();
        QVERIFY(!long30.isEmpty());
        const QString path = mediaPath("partial.mp3");
        QVERIFY(TestFiles::write(path, TestFiles::read(long30).left(bytes)));

        engine()->play(path, true);
        if (bytes > 32000)
            QTRY_VERIFY_WITH_TIMEOUT(engine()->started, 5000);
        QTest::qWait(1500); // waiting now
        QVERIFY(engine()->isRunning());
        QVERIFY2(!engine()->hasError(), qPrintable(engine()->error()));

        QElapsedTimer clock;
        clock.start();
        if (useQuit) {
            engine()->quit = true;
            QVERIFY(engine()->wait(1000));
            engine()->quit = false;
        }
        engine()->stop();
        QVERIFY(clock.elapsed() < 1000);
        QVERIFY(!engine()->hasError());
    }

    // Last: SDL is process-wide, and this leaves it without audio.
    void initThrowsWhenAudioCannotStart()
    {
        FFMpegPlay::destroy();
        SDL_Quit();
        qputenv("SDL_AUDIODRIVER", "no-such-driver");
        QString message;
        try {
            FFMpegPlay::init();
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
        QCOMPARE(message, QString("Could not initialize SDL"));
        QVERIFY(FFMpegPlay::instance()); // the engine stays created
    }

    void cleanupTestCase() { FFMpegPlay::destroy(); }
};

QTEST_GUILESS_MAIN(TestFFMpegPlay)
#include "tst_ffmpegplay.moc"
