#include "engine/ffmpegconvert.h"
#include "engine/log.h"
#include "engine/md5.h"
#include "engine/targetname.h"
#include "platform/apppaths.h"
#include "tests/support/cachedisk.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/killedconversion.h"
#include "tests/support/ordinaryrights.h"
#include "tests/support/testfiles.h"
#include "tests/support/mediafixtures.h"
#include "tests/support/movedfolder.h"
#include "tests/support/peakmemory.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>

extern "C" {
#include <libavutil/error.h>
}

class TestFFMpegConvert : public QObject
{
    Q_OBJECT

    enum Source { Mp4Aac, FlvMp3Mono, Aac51, Wav96k, VideoOnly, Text, Empty, TruncatedM4a, NoSamples, OneHertz, Missing };

    QTemporaryDir dir;
    QString longSource;

    QString path(const QString& name) const { return dir.filePath(name); }

    static bool make(Source kind, const QString& file)
    {
        switch (kind) {
        case Mp4Aac:
            return MediaFixtures::toneVideoMp4(file);
        case FlvMp3Mono:
            return MediaFixtures::toneVideoFlv(file);
        case Aac51:
            return MediaFixtures::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=3",
                                          "-af", "pan=5.1|FL=c0|FR=c0|FC=c0|LFE=c0|BL=c0|BR=c0",
                                          "-c:a", "aac", file});
        case Wav96k:
            return MediaFixtures::toneAudio(file, 3.0, 96000, 2);
        case VideoOnly:
            return MediaFixtures::pictureOnly(file, 1.0);
        case Text:
            return TestFiles::write(file, "<html><body>no media here</body></html>\n");
        case Empty:
            return TestFiles::write(file, QByteArray());
        case TruncatedM4a: {
            // Cut before the index that ends the file, as an unfinished download would be.
            QFile whole(file + ".whole.m4a");
            if (!MediaFixtures::toneAudio(whole.fileName()) || !whole.open(QIODevice::ReadOnly))
                return false;
            return TestFiles::write(file, whole.read(whole.size() / 2));
        }
        case NoSamples:
            return MediaFixtures::ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=44100:duration=1",
                                          "-t", "0", "-f", "wav", file});
        case OneHertz: // ten thousand seconds of sound, as the header tells it
            return TestFiles::write(file, MediaFixtures::wav(1, 2, 1, 16, QByteArray(40000, 0)));
        case Missing:
            return true;
        }
        return false;
    }

    // A tone of that length, in the container and the kind of file that name tells (see
    // cutSource_data()).
    static bool makeTone(const QString& name, double seconds, const QString& file)
    {
        const QString t = QString::number(seconds);
        const QStringList sine{"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + t, "-ac", "2"};
        if (name.endsWith(".m4a"))
            return MediaFixtures::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=" + t,
                                          "-ac", "2", "-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart",
                                          file});
        if (name.endsWith(".flv"))
            return MediaFixtures::toneVideoFlv(file, seconds);
        if (name == "dash.webm")
            return MediaFixtures::ffmpeg(sine + QStringList{"-c:a", "libopus", "-dash", "1", "-f", "webm", file});
        if (name == "tone.mkv")
            return MediaFixtures::ffmpeg(sine + QStringList{"-c:a", "libvorbis", file});
        if (name == "front.mkv")
            return MediaFixtures::ffmpeg(sine + QStringList{"-c:a", "libvorbis", "-reserve_index_space", "50k", file});
        if (name == "junk.mkv")
            return makeTone("tone.mkv", seconds, file)
                && TestFiles::write(file, TestFiles::read(file) + QByteArray(65536, 'x'));
        if (name == "live.webm") {
            // The size of the segment (its ID at byte 36 of the file, then 8 bytes of size)
            // set to unknown, as a live stream's is.
            if (!MediaFixtures::ffmpeg(sine + QStringList{"-c:a", "libopus", file}))
                return false;
            QByteArray bytes = TestFiles::read(file);
            if (bytes.mid(36, 4) != QByteArray::fromHex("18538067") || bytes.at(40) != 0x01)
                return false;
            return TestFiles::write(file, bytes.replace(40, 8, QByteArray::fromHex("01ffffffffffffff")));
        }
        if (name == "video.mkv")
            return MediaFixtures::ffmpeg(
                {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=" + QString::number(2 * seconds), "-f",
                 "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=" + t, "-ac", "2", "-c:v", "libx264",
                 "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "libvorbis", file});
        return MediaFixtures::toneAudio(file, seconds);
    }

    // A folder on another file system than the cache folder, where a conversion copies
    // its source instead of giving it another name; null when there is none.
    static std::unique_ptr<QTemporaryDir> otherFileSystemDir()
    {
        if (!QFileInfo("/dev/shm").isDir())
            return nullptr;
        std::unique_ptr<QTemporaryDir> dir(new QTemporaryDir("/dev/shm/quillmoor-source-XXXXXX"));
        if (!dir->isValid())
            return nullptr;
        return dir;
    }

    // The rows of the two kinds of result: an MP3, and the video's own copy.
    static void resultKinds()
    {
        QTest::addColumn<int>("quality");
        QTest::newRow("MP3") << 1;
        QTest::newRow("video") << 4;
    }

    // The program's own files in the cache folder: notes (whole, or on their way) and the
    // copies conversions read.
    static QStringList leftInCache()
    {
        return QDir(AppPaths::cacheFolder().path())
            .entryList({"part_*", ".part_*", "convert_md_*"}, QDir::Files | QDir::Hidden | QDir::System);
    }

    static QStringList temporaryCopies()
    {
        return QDir(AppPaths::cacheFolder().path()).entryList({"convert_md_*"}, QDir::Files);
    }

    // The largest sample, in 16-bit steps, of what FFmpeg's own tool decodes from file.
    int loudestSample(const QString& file)
    {
        const QString raw = file + ".raw";
        if (!MediaFixtures::ffmpeg({"-i", file, "-f", "s16le", raw}))
            return -1;
        const QByteArray pcm = TestFiles::read(raw);
        int loudest = 0;
        for (int i = 0; i + 1 < pcm.size(); i += 2) {
            qint16 sample;
            std::memcpy(&sample, pcm.constData() + i, 2);
            loudest = qMax(loudest, qAbs(int(sample)));
        }
        return loudest;
    }

    // A failed conversion leaves the old target as it was, and nothing else behind.
    void verifyUntouched(const QString& target)
    {
        QCOMPARE(TestFiles::read(target), QByteArray("an older song"));
        QVERIFY(!QFile::exists(target + ".part"));
        QCOMPARE(temporaryCopies(), QStringList());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(AppPaths::dataFolder().isOpen());
    }

    void init()
    {
        QFile::remove(Log::filePath());
        FFMpegConvert::create();
    }

    void cleanup()
    {
        FFMpegConvert::systemFault = nullptr;
        FFMpegConvert::workingFileMade = nullptr;
        FFMpegConvert::destroy();
        // A result never replaces a file: each case begins without the last one's results.
        for (const QString& name : QDir(dir.path()).entryList({"*.mp3", "*.mp4"}, QDir::Files | QDir::System))
            QFile::remove(path(name));
        // A result keeps the note of its working file until a task list stores it, which
        // none does here.
        const QString cacheDir = AppPaths::cacheFolder().path();
        for (const QString& note : QDir(cacheDir).entryList({"part_*.note"}, QDir::Files))
            QFile::remove(cacheDir + "/" + note);
    }

    void convertsToMp3_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("bitRate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("sampleRate");
        QTest::addColumn<QString>("name");
        QTest::newRow("AAC stereo 44.1 kHz MP4, low") << int(Mp4Aac) << "mp4" << 0 << 64000 << 2 << 44100 << "song";
        QTest::newRow("MP3 mono 22.05 kHz FLV, normal") << int(FlvMp3Mono) << "flv" << 1 << 128000 << 1 << 22050 << "song";
        QTest::newRow("AAC 5.1 48 kHz, high") << int(Aac51) << "mp4" << 2 << 192000 << 2 << 48000 << "song";
        QTest::newRow("96 kHz WAV, unknown quality") << int(Wav96k) << "wav" << 3 << 64000 << 2 << 48000 << "song";
        // The longest name a file system takes leaves no room for a suffix.
        QTest::newRow("longest target name") << int(Mp4Aac) << "mp4" << 0 << 64000 << 2 << 44100 << QString(251, 'a');
    }

    void convertsToMp3()
    {
        QFETCH(int, source);
        QFETCH(QString, extension);
        QFETCH(int, quality);
        QFETCH(int, bitRate);
        QFETCH(int, channels);
        QFETCH(int, sampleRate);
        QFETCH(QString, name);
        const QString input = path("source." + extension);
        const QString target = path(name + ".mp3");
        QVERIFY(make(Source(source), input));

        QString written;
        QVERIFY(FFMpegConvert::instance()->convert(input, target, quality, nullptr, &written));
        QCOMPARE(written, target);

        const QJsonObject probed = MediaFixtures::probe(target);
        QCOMPARE(probed["format"].toObject()["format_name"].toString(), QString("mp3"));
        const QJsonArray streams = probed["streams"].toArray();
        QCOMPARE(streams.size(), 1);
        const QJsonObject audio = streams[0].toObject();
        QCOMPARE(audio["codec_name"].toString(), QString("mp3"));
        QCOMPARE(audio["bit_rate"].toString().toInt(), bitRate);
        QCOMPARE(audio["channels"].toInt(), channels);
        QCOMPARE(audio["sample_rate"].toString().toInt(), sampleRate);
        const double sourceSeconds = MediaFixtures::duration(MediaFixtures::probe(input));
        // Nothing lost at the end (the encoder's delayed tail included), little added.
        const double played = MediaFixtures::playedSeconds(audio);
        QVERIFY2(played > sourceSeconds - 0.02 && played < sourceSeconds + 0.06,
                 qPrintable(QString("%1 s from %2 s").arg(played).arg(sourceSeconds)));

        QCOMPARE(QDir(dir.path()).entryList({"*.part"}, QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(temporaryCopies(), QStringList());
        QVERIFY(TestFiles::read(Log::filePath()).contains("FFMpegConvert::convert End Ok"));
    }

    void badSourceFails_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("marker");
        QTest::newRow("video only") << int(VideoOnly) << "picture.mp4" << QByteArray("ERROR: audioStream==-1");
        // No container is taken for the copy's name (".dat" would pass for a game's video).
        QTest::newRow("text") << int(Text) << "page.html" << QByteArray("ERROR: av_open_input_file");
        QTest::newRow("empty") << int(Empty) << "empty.flv" << QByteArray("ERROR: av_open_input_file");
        QTest::newRow("truncated") << int(TruncatedM4a) << "cut.m4a" << QByteArray("ERROR: av_open_input_file");
        QTest::newRow("audio without samples") << int(NoSamples) << "silent.wav" << QByteArray("Conversion Error");
        QTest::newRow("sample rate of 1 Hz") << int(OneHertz) << "slow.wav"
                                             << QByteArray("ERROR: Unsupported Sample Rate 1 ");
        QTest::newRow("missing") << int(Missing) << "gone.flv" << QByteArray("ERROR: Could not copy file:");
    }

    void badSourceFails()
    {
        QFETCH(int, source);
        QFETCH(QString, name);
        QFETCH(QByteArray, marker);
        const QString input = path(name);
        const QString target = path("song.mp3");
        QVERIFY(make(Source(source), input));
        QVERIFY(TestFiles::write(target, "an older song"));

        FFMpegConvert::Failure failure = FFMpegConvert::Failure::None;
        QVERIFY(!FFMpegConvert::instance()->convert(input, target, 2, nullptr, nullptr, &failure));

        // The source is at fault: it may go.
        QCOMPARE(int(failure), int(FFMpegConvert::Failure::Source));
        QVERIFY2(TestFiles::read(Log::filePath()).contains(marker), TestFiles::read(Log::filePath()).constData());
        QVERIFY(!TestFiles::read(Log::filePath()).contains("End Ok"));
        verifyUntouched(target);
    }

    // Samples the encoder can't take are made safe on the way in: no source takes the
    // program down, and a value that is no number becomes silence, not a click.
    void hostileSamplesConvert_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("silent");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        // One stereo frame: no number on the left, 0 on the right.
        QTest::newRow("float, not a number")
            << MediaFixtures::wav(3, 2, 44100, 32, MediaFixtures::samples<float>({float(nan), 0.0f})) << true;
        QTest::newRow("double, not a number")
            << MediaFixtures::wav(3, 2, 44100, 64, MediaFixtures::samples<double>({nan, 0.0})) << true;
        QTest::newRow("infinities")
            << MediaFixtures::wav(3, 1, 44100, 32, MediaFixtures::samples<float>({inf, -inf}, 2000)) << true;
        QTest::newRow("far beyond full scale")
            << MediaFixtures::wav(3, 1, 44100, 32, MediaFixtures::samples<float>({1e30f, 1e30f, -1e30f, -1e30f}, 2000))
            << false;
    }

    void hostileSamplesConvert()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, silent);
        const QString input = path("hostile.wav");
        const QString target = path("hostile.mp3");
        QVERIFY(TestFiles::write(input, file));

        QVERIFY(FFMpegConvert::instance()->convert(input, target, 1));

        const int loudest = loudestSample(target);
        if (silent)
            QCOMPARE(loudest, 0);
        else
            QVERIFY2(loudest > 20000, qPrintable(QString::number(loudest)));
    }

    // A packet that does not decode is skipped, as the player skips it: the rest converts.
    void damagedSourceConverts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("data not whole frames") << "partial.wav";
        QTest::newRow("damaged packets") << "damaged.m4a";
    }

    void damagedSourceConverts()
    {
        QFETCH(QString, name);
        const QString input = path(name);
        const QString target = path("song.mp3");
        if (name == "partial.wav")
            QVERIFY(TestFiles::write(input, MediaFixtures::wavWithHalfFrame()));
        else
            QVERIFY(MediaFixtures::toneWithBadPackets(input));

        QVERIFY(FFMpegConvert::instance()->convert(input, target, 1));

        const double sourceSeconds = MediaFixtures::duration(MediaFixtures::probe(input));
        const double played = MediaFixtures::playedSeconds(MediaFixtures::audioStream(MediaFixtures::probe(target)));
        QVERIFY2(played > sourceSeconds - 0.2 && played < sourceSeconds + 0.06,
                 qPrintable(QString("%1 s from %2 s").arg(played).arg(sourceSeconds)));
        const QByteArray log = TestFiles::read(Log::filePath());
        QVERIFY(log.contains("Packets that did not decode, skipped:"));
        QVERIFY(log.contains("FFMpegConvert::convert End Ok"));
    }

    // Of several sound tracks, the one a player would choose is converted: the default
    // one, not a shorter commentary before it, and never a track that carried nothing,
    // even a default one whose rate and channels the container states.
    void convertsTheSoundTrackAPlayerChooses_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("sampleRate");
        QTest::addColumn<int>("hz");
        QTest::newRow("MKV, default track second") << "commentary.mkv" << 60.0 << 8000 << 440;
        QTest::newRow("MP4, default track second") << "commentary.mp4" << 60.0 << 8000 << 440;
        QTest::newRow("MPEG-TS, first PID without packets") << "silentpid.ts" << 3.0 << 22050 << 440;
        QTest::newRow("MKV, default track without packets") << "emptydefault.mkv" << 25.0 << 44100 << 660;
        QTest::newRow("MP4, default track without packets") << "emptydefault.mp4" << 25.0 << 44100 << 660;
    }

    void convertsTheSoundTrackAPlayerChooses()
    {
        QFETCH(QString, name);
        QFETCH(double, seconds);
        QFETCH(int, sampleRate);
        QFETCH(int, hz);
        const QString input = path(name);
        const QString target = path("song.mp3");
        QVERIFY(name.startsWith("emptydefault") ? MediaFixtures::emptyDefaultTrack(input, seconds)
                : name.endsWith(".ts")            ? MediaFixtures::lateFirstPid(input, seconds, seconds)
                                                  : MediaFixtures::commentaryFirst(input, seconds));

        QVERIFY2(FFMpegConvert::instance()->convert(input, target, 1), TestFiles::read(Log::filePath()).constData());

        const QJsonObject audio = MediaFixtures::audioStream(MediaFixtures::probe(target));
        QCOMPARE(audio["channels"].toInt(), 1);
        QCOMPARE(audio["sample_rate"].toString().toInt(), sampleRate);
        // AAC in Matroska keeps the encoder's priming samples: a little more than stated.
        const double played = MediaFixtures::playedSeconds(audio);
        QVERIFY2(qAbs(played - seconds) < 0.25, qPrintable(QString("%1 s of %2 s").arg(played).arg(seconds)));
        // The chosen track's tone all through, none of the other track's 880 Hz.
        const MediaFixtures::ToneSeconds tone = MediaFixtures::toneSeconds(MediaFixtures::decodeSound(target));
        QCOMPARE(tone.seconds, int(seconds) - 1);
        QVERIFY2(tone.lowestHz > hz - 10 && tone.highestHz < hz + 10,
                 qPrintable(QString("%1 to %2 Hz").arg(tone.lowestHz).arg(tone.highestHz)));
    }

    // A source whose end is missing (a server's copy shorter than its index, or a length
    // stated too short) fails where the file shows its cut and its sound falls well short
    // of the length it states: the result would be part of the song. What ends cleanly
    // converts as it is, and so does a cut that leaves little out.
    void cutSource_data()
    {
        QTest::addColumn<QString>("name");   // the tone's file: its container
        QTest::addColumn<double>("seconds"); // the tone's length
        QTest::addColumn<QString>("cut");    // "": whole; "bytes:<share>": its first share; "packet:<n>": up to packet n's end
        QTest::addColumn<bool>("fails");
        QTest::newRow("MP4 index first, cut in half") << "tone.m4a" << 60.0 << "bytes:0.5" << true;
        // The demuxer reads to a plain end: only the index tells.
        QTest::newRow("MP4 index first, cut between packets") << "tone.m4a" << 60.0 << "packet:1200" << true;
        QTest::newRow("MP4 index first, whole") << "tone.m4a" << 60.0 << "" << false;
        QTest::newRow("MP4 index first, cut 1.5 s short of 10 s") << "tone.m4a" << 10.0 << "bytes:0.85" << false;
        // Its head states the length; the last packet is read short.
        QTest::newRow("FLV cut in half") << "tone.flv" << 60.0 << "bytes:0.5" << true;
        // Nothing in the file shows the cut: a short song, as far as anyone can tell.
        QTest::newRow("MP3 cut in half") << "tone.mp3" << 60.0 << "bytes:0.5" << false;
        // Matroska's index comes last; the demuxer ends the cut file in a plain end of
        // file. The segment's stated size tells.
        QTest::newRow("WebM for streaming, cut in half") << "dash.webm" << 60.0 << "bytes:0.5" << true;
        QTest::newRow("MKV index last, cut in half") << "tone.mkv" << 60.0 << "bytes:0.5" << true;
        QTest::newRow("WebM for streaming, whole") << "dash.webm" << 60.0 << "" << false;
        QTest::newRow("MKV index last, whole") << "tone.mkv" << 60.0 << "" << false;
        QTest::newRow("MKV index first, whole") << "front.mkv" << 60.0 << "" << false;
        QTest::newRow("MKV with bytes after its segment") << "junk.mkv" << 60.0 << "" << false;
        // A stream written live leaves its size unknown: nothing to judge by.
        QTest::newRow("WebM of unknown size, cut in half") << "live.webm" << 60.0 << "bytes:0.5" << false;
        // The file's length is the picture's, twice the sound's.
        QTest::newRow("MKV with its picture longer than its sound") << "video.mkv" << 20.0 << "" << false;
    }

    void cutSource()
    {
        QFETCH(QString, name);
        QFETCH(double, seconds);
        QFETCH(QString, cut);
        QFETCH(bool, fails);
        const QString whole = path("whole-" + name);
        QVERIFY(makeTone(name, seconds, whole));
        const QByteArray bytes = TestFiles::read(whole);
        qint64 keep = bytes.size();
        if (cut.startsWith("bytes:"))
            keep = qint64(bytes.size() * cut.mid(6).toDouble());
        else if (cut.startsWith("packet:"))
            keep = MediaFixtures::audioPacketEnd(whole, cut.mid(7).toInt());
        QVERIFY(keep > 0);
        const QString input = path(name);
        QVERIFY(TestFiles::write(input, bytes.left(int(keep))));
        const QString target = path("song.mp3");
        QVERIFY(TestFiles::write(target, "an older song"));

        QString written;
        FFMpegConvert::Failure failure = FFMpegConvert::Failure::None;
        const bool converted = FFMpegConvert::instance()->convert(input, target, 1, nullptr, &written, &failure);

        const QByteArray log = TestFiles::read(Log::filePath());
        QCOMPARE(converted, !fails);
        if (fails) {
            QCOMPARE(int(failure), int(FFMpegConvert::Failure::CutShort));
            const QRegularExpression line(QString("ERROR: the media ends at (\\d+\\.\\d) s of its %1 s: the file is "
                                                  "cut short").arg(seconds, 0, 'f', 1));
            const QRegularExpressionMatch match = line.match(QString::fromUtf8(log));
            QVERIFY2(match.hasMatch(), log.constData());
            QVERIFY(match.captured(1).toDouble() < seconds * 0.95);
            QVERIFY(!log.contains("End Ok"));
            verifyUntouched(target);
            QCOMPARE(TestFiles::read(input), bytes.left(int(keep)));
            return;
        }
        // All the file's sound, as FFmpeg's own tool decodes it.
        const double decodable = MediaFixtures::decodeSound(input).size() / (4.0 * 44100);
        const double played = MediaFixtures::playedSeconds(MediaFixtures::audioStream(MediaFixtures::probe(written)));
        QVERIFY2(qAbs(played - decodable) < 0.1, qPrintable(QString("%1 s from %2 s").arg(played).arg(decodable)));
        QVERIFY(log.contains("FFMpegConvert::convert End Ok"));
    }

    // Only the sound is decoded: a picture that claims to be enormous is never allocated.
    void enormousPictureDoesNotCount()
    {
        const QString input = path("huge.flv");
        const QString target = path("song.mp3");
        QVERIFY(MediaFixtures::hugePictureFlv(input));
        bool converted = false;
        const qint64 growth = PeakMemory::growth([&] {
            converted = FFMpegConvert::instance()->convert(input, target, 0);
        });
        QVERIFY(converted);
        QVERIFY2(growth < 64 * 1024 * 1024, qPrintable(QString("%1 bytes").arg(growth)));
        QCOMPARE(MediaFixtures::audioStream(MediaFixtures::probe(target))["sample_rate"].toString(), QString("22050"));
    }

    void stopEndsConversionPromptly_data()
    {
        QTest::addColumn<bool>("useAbort");
        QTest::newRow("abort") << true;
        QTest::newRow("caller's stop flag") << false;
    }

    void stopEndsConversionPromptly()
    {
        QFETCH(bool, useAbort);
        QVERIFY(makeLongSource());
        const QString target = path("song.mp3");
        QVERIFY(TestFiles::write(target, "an older song"));

        std::atomic<bool> stop{false};
        std::atomic<bool> finished{false};
        bool result = true;
        FFMpegConvert::Failure failure = FFMpegConvert::Failure::None;
        std::thread worker([&] {
            result = FFMpegConvert::instance()->convert(longSource, target, 2, &stop, nullptr, &failure);
            finished = true;
        });
        QElapsedTimer sinceStart;
        sinceStart.start();
        while (!QFile::exists(target + ".part") && !finished && sinceStart.elapsed() < 30000)
            QThread::msleep(5);
        const bool wasRunning = !finished;
        // The conversion reads another name of the source, which takes no room of its own.
        const QStringList copies = temporaryCopies();
        QCOMPARE(copies.size(), 1);
        QCOMPARE(TestFiles::inode(AppPaths::tempFile(copies.first())), TestFiles::inode(longSource));
        QElapsedTimer sinceStop;
        sinceStop.start();
        (useAbort ? FFMpegConvert::instance()->abort : stop) = true;
        worker.join();

        QVERIFY(wasRunning);
        QVERIFY(!result);
        QCOMPARE(int(failure), int(FFMpegConvert::Failure::Stopped));
        QVERIFY(sinceStop.elapsed() < 2000);
        QVERIFY(TestFiles::read(Log::filePath()).contains("Conversion Error"));
        verifyUntouched(target);
    }

    // The long source of the tests that stop or kill a conversion, made once.
    bool makeLongSource()
    {
        if (longSource.isEmpty() && MediaFixtures::toneAudio(path("long.wav"), 120.0, 44100, 2))
            longSource = path("long.wav");
        return !longSource.isEmpty();
    }

    // A conversion killed while it wrote leaves its working file and the note of it: the
    // next conversion into the target removes that file, and only when it is the very
    // file. A file the user made at its name since (the file system may give it the
    // removed file's inode number again) stays, and so does any file a note does not
    // name in full; the note goes either way.
    void killedConversionLeftOver_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("removed");
        QTest::newRow("the working file itself") << "" << true;
        QTest::newRow("a user's file of that name and inode number") << "user's file" << false;
        QTest::newRow("a note of the older form: device and inode") << "older note" << false;
        QTest::newRow("a note without its target") << "no target" << false;
    }

    void killedConversionLeftOver()
    {
        QFETCH(QString, change);
        QFETCH(bool, removed);
        QVERIFY(makeLongSource());
        QTemporaryDir out;
        const QString target = out.filePath("Song long.mp3");
        const QString part = target + ".part";
        QVERIFY(KilledConversion::leave(longSource, target, part));
        const QString cacheDir = AppPaths::cacheFolder().path();
        // The copy the killed conversion read goes with the next start's clean-up.
        for (const QString& copy : temporaryCopies())
            QVERIFY(QFile::remove(cacheDir + "/" + copy));
        const QStringList notes = QDir(cacheDir).entryList({"part_*.note"}, QDir::Files);
        QCOMPARE(notes.size(), 1);
        const QString note = cacheDir + "/" + notes.first();
        QByteArray noted = TestFiles::read(note);
        const int lineEnd = noted.indexOf('\n');
        QVERIFY(lineEnd > 0);
        if (change == "user's file") {
            const QByteArray oldInode = ":" + QByteArray::number(TestFiles::inode(part));
            QVERIFY(QFile::remove(part));
            QVERIFY(TestFiles::write(part, "the user's own"));
            // Where the new file got another inode number, the note is made to name it.
            QByteArray identity = noted.left(lineEnd);
            QVERIFY(identity.contains(oldInode));
            identity.replace(oldInode, ":" + QByteArray::number(TestFiles::inode(part)));
            noted = identity + noted.mid(lineEnd);
        } else if (change == "older note") {
            noted = QByteArray::number(TestFiles::device(part)) + ":" + QByteArray::number(TestFiles::inode(part))
                + "\n" + QFile::encodeName(part);
        } else if (change == "no target") {
            noted = noted.left(noted.indexOf('\0'));
        }
        QVERIFY(TestFiles::write(note, noted));
        const QByteArray left = TestFiles::read(part);

        const QString input = path("source.mp4");
        QVERIFY(make(Mp4Aac, input));
        QString written;
        QByteArray identity;
        QVERIFY(FFMpegConvert::instance()->convert(input, target, 1, nullptr, &written, nullptr, {}, &identity));

        QCOMPARE(written, target);
        QCOMPARE(QFile::exists(part), !removed);
        if (!removed)
            QCOMPARE(TestFiles::read(part), left);
        // The old note has gone; the one there is the new result's, kept until a task list
        // stores it, and the caller learns the identity it holds.
        QCOMPARE(QDir(cacheDir).entryList({"part_*.note"}, QDir::Files).size(), 1);
        QVERIFY(!identity.isEmpty());
        QCOMPARE(identity, FolderHandle::open(out.path()).identityOf("Song long.mp3"));
        QVERIFY(TestFiles::read(note).startsWith(identity + '\n'));
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), removed ? 1 : 2);
    }

    // What the system fails (reading, memory, the encoder) is no fault of the source: it
    // fails as the output does, and the task keeps its download for a reload.
    void systemFailureIsNotTheSources_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("quality");
        QTest::addColumn<bool>("elsewhere"); // the source on another file system: copied, not linked
        QTest::addColumn<QByteArray>("marker");
        const QByteArray copyUnopened =
            QFile::encodeName("ERROR: Could not open file: " + AppPaths::cacheFolder().path() + "/convert_md_");
        QTest::newRow("unreadable, MP3") << "unreadable" << 1 << false << copyUnopened;
        QTest::newRow("unreadable, video") << "unreadable" << 4 << false << QByteArray("ERROR: Could not copy file:");
        QTest::newRow("read error while copying, video") << "copy read" << 4 << false
                                                         << QByteArray("Input/output error");
        QTest::newRow("read error while copying, MP3") << "copy read" << 1 << true << QByteArray("Input/output error");
        // Something else began the file again while it was copied.
        QTest::newRow("cut while copied, MP3") << "copy cut" << 1 << true
                                               << QByteArray("its length changed from %1 to 1000 bytes");
        QTest::newRow("cut while copied, video") << "copy cut" << 4 << false
                                                 << QByteArray("its length changed from %1 to 1000 bytes");
        QTest::newRow("no MP3 encoder") << "no encoder" << 1 << false << QByteArray("ERROR: Not found codec.");
        QTest::newRow("the encoder does not open") << "encoder refuses" << 1 << false
                                                   << QByteArray("ERROR: Could not open codec. Invalid argument");
        QTest::newRow("out of memory") << "no memory" << 1 << false
                                       << QByteArray("Conversion Error Cannot allocate memory");
        QTest::newRow("read error while decoding") << "decoder read" << 1 << false
                                                   << QByteArray("ERROR: Could not read the media: Input/output error");
        // The conversion's own copy is gone before it is read.
        QTest::newRow("the copy gone, MP3") << "copy gone" << 1 << false << copyUnopened;
    }

    void systemFailureIsNotTheSources()
    {
        QFETCH(QString, fault);
        QFETCH(int, quality);
        QFETCH(bool, elsewhere);
        QFETCH(QByteArray, marker);
        std::unique_ptr<QTemporaryDir> shm;
        QString input = path("source.wav");
        if (elsewhere) {
            shm = otherFileSystemDir();
            if (!shm)
                QSKIP("no memory file system here");
            input = shm->filePath("source.wav");
        }
        QVERIFY(MediaFixtures::toneAudio(input, 1.0, 22050, 2));
        const QByteArray bytes = TestFiles::read(input);
        QVERIFY(bytes.size() > 1000);
        marker.replace("%1", QByteArray::number(bytes.size()));
        const QString target = path(quality == 4 ? "song.mp4" : "song.mp3");
        QVERIFY(TestFiles::write(target, "an older song"));

        using Step = FFMpegConvert::SystemStep;
        const QHash<QString, Step> steps{{"copy read", Step::CopyRead}, {"copy cut", Step::CopyRead},
                                         {"no encoder", Step::FindEncoder}, {"encoder refuses", Step::OpenEncoder},
                                         {"no memory", Step::Allocate}, {"decoder read", Step::DecodeRead}};
        const QHash<QString, int> codes{{"copy read", AVERROR(EIO)}, {"copy cut", 0}, {"no encoder", -1},
                                        {"encoder refuses", AVERROR(EINVAL)}, {"no memory", AVERROR(ENOMEM)},
                                        {"decoder read", AVERROR(EIO)}};
        if (steps.contains(fault)) {
            const Step failing = steps[fault];
            const int code = codes[fault];
            const bool cut = fault == "copy cut";
            FFMpegConvert::systemFault = [=](Step step) {
                if (step != failing)
                    return 0;
                if (cut)
                    QFile(input).resize(1000);
                return code;
            };
        }
        const bool unreadable = fault == "unreadable";
        if (unreadable)
            QVERIFY(TestFiles::setMode(input, 0));
        const auto sourceDone = [&] {
            if (fault == "copy gone") {
                for (const QString& copy : temporaryCopies())
                    QVERIFY(QFile::remove(AppPaths::tempFile(copy)));
            }
        };

        FFMpegConvert::Failure failure = FFMpegConvert::Failure::None;
        bool result = true;
        {
            std::unique_ptr<OrdinaryRights> asAUser(unreadable ? new OrdinaryRights : nullptr);
            if (unreadable && QFile(input).open(QIODevice::ReadOnly))
                QSKIP("this user reads files without the rights to");
            result = FFMpegConvert::instance()->convert(input, target, quality, nullptr, nullptr, &failure,
                                                        sourceDone);
        }
        QVERIFY(TestFiles::setMode(input, 0644));

        QVERIFY(!result);
        QCOMPARE(int(failure), int(FFMpegConvert::Failure::Output));
        const QByteArray log = TestFiles::read(Log::filePath());
        QVERIFY2(log.contains(marker), log.constData());
        if (fault != "copy cut")
            QCOMPARE(TestFiles::read(input), bytes);
        verifyUntouched(target);
    }

    // The caller learns when the conversion no longer reads its file: once it has a whole
    // file of its own (until then a download of the same address must not begin the file
    // again), or once it has ended without.
    void sourceDoneOnceItsOwn_data()
    {
        QTest::addColumn<int>("quality");
        QTest::addColumn<QString>("source"); // "here", "elsewhere" (another file system: copied), "missing"
        QTest::newRow("MP3, another name of the file") << 1 << "here";
        QTest::newRow("MP3, a copy") << 1 << "elsewhere";
        QTest::newRow("video") << 4 << "here";
        QTest::newRow("MP3, no source") << 1 << "missing";
        QTest::newRow("video, no source") << 4 << "missing";
    }

    void sourceDoneOnceItsOwn()
    {
        QFETCH(int, quality);
        QFETCH(QString, source);
        std::unique_ptr<QTemporaryDir> shm;
        QString input = path("source.m4a");
        if (source == "elsewhere") {
            shm = otherFileSystemDir();
            if (!shm)
                QSKIP("no memory file system here");
            input = shm->filePath("source.m4a");
        }
        QByteArray bytes;
        if (source != "missing") {
            QVERIFY(MediaFixtures::toneAudio(input));
            bytes = TestFiles::read(input);
        }
        const QString target = path(quality == 4 ? "song.mp4" : "song.mp3");

        int calls = 0;
        QByteArray own;
        const bool converted = FFMpegConvert::instance()->convert(input, target, quality, nullptr, nullptr, nullptr, [&] {
            ++calls;
            const QStringList copies = temporaryCopies();
            if (quality == 4)
                own = TestFiles::read(target + ".part");
            else if (copies.size() == 1)
                own = TestFiles::read(AppPaths::tempFile(copies.first()));
            // Whatever happens to the source from here on, the result is the same.
            QFile::remove(input);
        });

        QCOMPARE(calls, 1);
        QCOMPARE(converted, source != "missing");
        QCOMPARE(own, bytes);
        if (converted && quality == 4)
            QCOMPARE(TestFiles::read(target), bytes);
        else if (converted)
            QVERIFY(MediaFixtures::duration(MediaFixtures::probe(target)) > 0.5);
    }

    // The run keeps its cache folder when someone moves it and leaves a link in its place
    // while a task converts: the copy of the download is made in the run's folder and
    // read from there, never through the link (where it is missing, and the download
    // would be taken for no media).
    void convertsFromTheRunsCacheFolderWhenItsPathLeadsElsewhere()
    {
        const QString input = AppPaths::tempFile("temp_0123456789abcdef0123456789abcdef.flv");
        QVERIFY(MediaFixtures::toneAudio(input));
        const QString target = path("moved-cache.mp3");
        QTemporaryDir elsewhere;
        FFMpegConvert::Failure failure = FFMpegConvert::Failure::None;
        bool converted = false;
        {
            MovedFolder moved(AppPaths::cacheFolder().path(), elsewhere.path());
            QVERIFY(moved.isMoved());
            converted = FFMpegConvert::instance()->convert(input, target, 1, nullptr, nullptr, &failure);
        }
        QFile::remove(input);
        QCOMPARE(int(failure), int(FFMpegConvert::Failure::None));
        QVERIFY2(converted, TestFiles::read(Log::filePath()).constData());
    }

    void writeFailureKeepsTarget()
    {
        // The output outgrows the largest file this process may write.
        const QString input = path("small.m4a");
        QVERIFY(MediaFixtures::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=10",
                                       "-ac", "1", "-c:a", "aac", "-b:a", "24k", input}));
        QVERIFY(QFileInfo(input).size() < 60000);
        const QString target = path("song.mp3");
        QVERIFY(TestFiles::write(target, "an older song"));

        FFMpegConvert::Failure failure = FFMpegConvert::Failure::None;
        bool result = true;
        {
            FileSizeLimit limit(100000);
            result = FFMpegConvert::instance()->convert(input, target, 2, nullptr, nullptr, &failure);
        }

        QVERIFY(!result);
        // Not the source's fault; the log tells the system's reason.
        QCOMPARE(int(failure), int(FFMpegConvert::Failure::Output));
        const QByteArray log = TestFiles::read(Log::filePath());
        QVERIFY2(log.contains("ERROR: Could not write file: " + QFile::encodeName(target) + " - File too large"),
                 log.constData());
        verifyUntouched(target);
    }

    void videoQualityCopies()
    {
        const QString input = path("video.flv");
        const QString target = path("clip.mp4");
        QVERIFY(TestFiles::write(input, "flv bytes"));
        QVERIFY(TestFiles::write(target, "an older song"));

        // A failed copy, or one that is stopped, keeps what was there.
        QVERIFY(!FFMpegConvert::instance()->convert(path("missing.flv"), target, 4));
        verifyUntouched(target);
        const std::atomic<bool> stop{true};
        QVERIFY(!FFMpegConvert::instance()->convert(input, target, 4, &stop));
        verifyUntouched(target);

        QString written;
        QVERIFY(FFMpegConvert::instance()->convert(input, target, 4, nullptr, &written));
        QCOMPARE(written, path("clip 2.mp4"));
        QCOMPARE(TestFiles::read(written), QByteArray("flv bytes"));
        QCOMPARE(TestFiles::read(target), QByteArray("an older song"));
        QCOMPARE(TestFiles::read(input), QByteArray("flv bytes"));
        QVERIFY(!QFile::exists(target + ".part"));
        QVERIFY(!TestFiles::read(Log::filePath()).contains("file_path: "));
    }

    // A file that took the target's name while the task waited is never replaced: the
    // result takes the first free name of the series the download page offers.
    void takenTargetGetsFreeName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("quality");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("expected");  // empty: nothing written
        const QString longest(251, 'a');
        QTest::newRow("free") << "song" << 1 << QStringList() << "song.mp3";
        QTest::newRow("taken by a file") << "song" << 1 << QStringList{"song.mp3"} << "song 2.mp3";
        QTest::newRow("taken twice") << "song" << 4 << QStringList{"song.mp4", "song 2.mp4"} << "song 3.mp4";
        QTest::newRow("a gap in the series") << "song" << 4 << QStringList{"song.mp4", "song 3.mp4"} << "song 2.mp4";
        QTest::newRow("a dangling link") << "song" << 4 << QStringList{"link:song.mp4"} << "song 2.mp4";
        QTest::newRow("a folder") << "song" << 4 << QStringList{"dir:song.mp4"} << "song 2.mp4";
        QTest::newRow("the other extension is no clash") << "song" << 4 << QStringList{"song.mp3"} << "song.mp4";
        // The name the result is written under first belongs to someone else (a browser's
        // unfinished download, say): it stays as it is.
        QTest::newRow("a file at the part's name") << "song" << 1 << QStringList{"song.mp3.part"} << "song.mp3";
        QTest::newRow("a file at the part's name, video") << "song" << 4 << QStringList{"song.mp4.part"} << "song.mp4";
        QTest::newRow("a link at the part's name") << "song" << 1 << QStringList{"link:song.mp3.part"} << "song.mp3";
        QTest::newRow("a folder at the part's name") << "song" << 4 << QStringList{"dir:song.mp4.part"} << "song.mp4";
        // A name too long for the suffix works under a short hidden one.
        const QString hiddenPart = "." + QString::fromStdString(md5((longest + ".mp3").toStdString())) + ".part";
        QTest::newRow("a file at the longest name's part") << longest << 1 << QStringList{hiddenPart}
                                                            << longest + ".mp3";
        QTest::newRow("longest name") << longest << 1 << QStringList{longest + ".mp3"}
                                      << QString(249, 'a') + " 2.mp3";
        QStringList all{"x.mp4"};
        for (int k = 2; k <= 99; ++k)
            all << QString("x %1.mp4").arg(k);
        QTest::newRow("the whole series taken") << "x" << 4 << all << QString();
    }

    void takenTargetGetsFreeName()
    {
        QFETCH(QString, name);
        QFETCH(int, quality);
        QFETCH(QStringList, taken);
        QFETCH(QString, expected);
        QTemporaryDir out;
        QTemporaryDir elsewhere;
        for (const QString& entry : taken) {
            const QString where = out.filePath(entry.section(':', -1));
            if (entry.startsWith("link:"))
                QVERIFY(QFile::link(elsewhere.filePath("missing"), where));
            else if (entry.startsWith("dir:"))
                QVERIFY(QDir().mkdir(where));
            else
                QVERIFY(TestFiles::write(where, "theirs"));
        }
        const QString input = path("source.mp4");
        QVERIFY(make(Mp4Aac, input));
        const QString target = out.filePath(name + TargetName::extension(quality));

        QString written;
        FFMpegConvert::Failure failure = FFMpegConvert::Failure::None;
        const bool result =
            FFMpegConvert::instance()->convert(input, target, quality, nullptr, &written, &failure);

        QCOMPARE(result, !expected.isEmpty());
        if (!result) {
            QCOMPARE(int(failure), int(FFMpegConvert::Failure::Output));
            const QByteArray log = TestFiles::read(Log::filePath());
            QVERIFY(log.contains("ERROR: no free name for " + QFile::encodeName(target) + " - every name up to"));
        }
        QStringList after = QDir(out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden);
        QStringList before;
        for (const QString& entry : taken)
            before << entry.section(':', -1);
        if (result) {
            QCOMPARE(written, out.filePath(expected));
            QCOMPARE(MediaFixtures::audioStream(MediaFixtures::probe(written))["codec_name"].toString(),
                     quality == 4 ? QString("aac") : QString("mp3"));
            QVERIFY(after.removeOne(expected));
        }
        before.sort();
        after.sort();
        QCOMPARE(after, before);
        for (const QString& entry : taken) {
            if (!entry.contains(':'))
                QCOMPARE(TestFiles::read(out.filePath(entry)), QByteArray("theirs"));
        }
        QVERIFY(QDir(elsewhere.path()).isEmpty());
    }

    // A target folder on another file system than the cache folder and the source:
    // the result still never replaces the file that has its name.
    void targetOnAnotherFileSystem_data() { resultKinds(); }

    void targetOnAnotherFileSystem()
    {
        QFETCH(int, quality);
        if (!QFileInfo("/dev/shm").isDir())
            QSKIP("no memory file system here");
        QTemporaryDir out("/dev/shm/quillmoor-target-XXXXXX");
        QVERIFY(out.isValid());
        QVERIFY(TestFiles::device(out.path()) != TestFiles::device(AppPaths::cacheFolder().path()));
        const QString input = path("source.mp4");
        QVERIFY(make(Mp4Aac, input));
        const QString target = out.filePath("song" + TargetName::extension(quality));
        QVERIFY(TestFiles::write(target, "theirs"));

        QString written;
        QVERIFY(FFMpegConvert::instance()->convert(input, target, quality, nullptr, &written));
        QCOMPARE(written, out.filePath("song 2" + TargetName::extension(quality)));
        QCOMPARE(TestFiles::read(target), QByteArray("theirs"));
        QVERIFY(MediaFixtures::duration(MediaFixtures::probe(written)) > 0.5);
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
        QCOMPARE(temporaryCopies(), QStringList());
    }

    // In a folder others may write in (a group's, without the sticky bit), another user
    // swaps the working file, once it is made, for a link to a file of the user's own:
    // nothing is ever written through the link, and nothing that is not the program's own
    // file takes the target's name. The conversion fails as its output does; the link,
    // which is not the program's, stays where it was put.
    void swappedWorkingFileIsNeverWrittenThrough_data() { resultKinds(); }

    void swappedWorkingFileIsNeverWrittenThrough()
    {
        QFETCH(int, quality);
        QTemporaryDir out;
        QVERIFY(TestFiles::setMode(out.path(), 02775));
        const QString victim = path("letter.txt");
        const QByteArray letter = "the user's own letter";
        QVERIFY(TestFiles::write(victim, letter));
        QVERIFY(TestFiles::setMode(victim, 0600));
        const QString input = path("source.mp4");
        QVERIFY(make(Mp4Aac, input));
        const QString target = out.filePath("song" + TargetName::extension(quality));
        const QString part = target + ".part";
        bool swapped = false;
        FFMpegConvert::workingFileMade = [&](const QString& made) {
            swapped = made == part && QFile::remove(made) && QFile::link(victim, made);
        };

        FFMpegConvert::Failure failure = FFMpegConvert::Failure::None;
        const bool converted = FFMpegConvert::instance()->convert(input, target, quality, nullptr, nullptr, &failure);

        QVERIFY(swapped);
        QCOMPARE(TestFiles::read(victim), letter);
        QCOMPARE(TestFiles::mode(victim), 0600);
        QVERIFY(!converted);
        QCOMPARE(int(failure), int(FFMpegConvert::Failure::Output));
        QCOMPARE(QFileInfo(part).symLinkTarget(), victim);
        QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden),
                 QStringList{QFileInfo(part).fileName()});
        QCOMPARE(leftInCache(), QStringList());
        const QByteArray log = TestFiles::read(Log::filePath());
        QVERIFY2(log.contains("ERROR: Could not write file: " + QFile::encodeName(target) + " - the working file "
                              + QFile::encodeName(part) + " was replaced"),
                 log.constData());
    }

    // A conversion begins only once its working file is noted whole: on a full cache disk
    // the working file goes at once, and the conversion fails as its output does (the
    // task keeps its download, as with a full target). Nothing is left beside the target,
    // nor a note in the cache that could not tell the file.
    void fullCacheDiskStartsNothing_data() { resultKinds(); }

    void fullCacheDiskStartsNothing()
    {
        QFETCH(int, quality);
        CacheDisk disk("4m");
        if (!disk.isMounted())
            QSKIP("can't mount a small disk for the cache here");
        // The download lies in the cache folder, as a task's does.
        const QString input = AppPaths::tempFile("download.mp4");
        QVERIFY(make(Mp4Aac, input));
        const QByteArray bytes = TestFiles::read(input);
        QVERIFY(disk.fill());
        QTemporaryDir out;
        const QString target = out.filePath("song" + TargetName::extension(quality));

        FFMpegConvert::Failure failure = FFMpegConvert::Failure::None;
        const bool converted = FFMpegConvert::instance()->convert(input, target, quality, nullptr, nullptr, &failure);

        QVERIFY(!converted);
        QCOMPARE(int(failure), int(FFMpegConvert::Failure::Output));
        const QByteArray log = TestFiles::read(Log::filePath());
        QVERIFY2(log.contains("ERROR: Could not write file: " + QFile::encodeName(target) + " - can't note the working file "
                              + QFile::encodeName(target + ".part") + ": No space left on device"),
                 log.constData());
        QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden),
                 QStringList());
        QCOMPARE(leftInCache(), QStringList());
        QCOMPARE(TestFiles::read(input), bytes);
    }

    void copiesAreNumbered()
    {
        const QString text = path("page.html");
        QVERIFY(TestFiles::write(text, "not media"));
        FFMpegConvert* convert = FFMpegConvert::instance();
        QVERIFY(!convert->convert(text, path("a.mp3"), 1));
        QVERIFY(convert->convert(text, path("b.mp4"), 4));
        QVERIFY(!convert->convert(text, path("c.mp3"), 1));

        // The process's id in ten digits, then the conversion's number: two processes that
        // share the folder never meet at one name.
        const QRegularExpression copyLine("file_path:  (.*)/convert_md_(\\d{10})(\\d+)\\.dat ");
        QList<int> numbers;
        auto match = copyLine.globalMatch(QString::fromUtf8(TestFiles::read(Log::filePath())));
        while (match.hasNext()) {
            const QRegularExpressionMatch m = match.next();
            QCOMPARE(m.captured(1), AppPaths::cacheFolder().path());
            QCOMPARE(m.captured(2).toLongLong(), QCoreApplication::applicationPid());
            numbers << m.captured(3).toInt();
        }
        QCOMPARE(numbers.size(), 2);
        QCOMPARE(numbers[1], numbers[0] + 2);
    }
};

QTEST_GUILESS_MAIN(TestFFMpegConvert)
#include "tst_ffmpegconvert.moc"
