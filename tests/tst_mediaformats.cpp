#include "engine/ffmpegconvert.h"
#include "engine/log.h"
#include "engine/mediaprobe.h"
#include "platform/apppaths.h"
#include "tests/support/mediafixtures.h"
#include "tests/support/testfiles.h"

#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

// The containers and codecs that web pages link: each clip is either a format (sound
// and a picture) that converts to an MP3 as long as the clip, or nothing at all.
class TestMediaFormats : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // How long each clip is, in seconds.
    static constexpr double clipSeconds = 2.0;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(AppPaths::dataFolder().isOpen());
        FFMpegConvert::create();
    }

    void cleanupTestCase() { FFMpegConvert::destroy(); }

    void clipsProbeAndConvert_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("videoCodec");
        QTest::addColumn<QString>("audioCodec");
        QTest::addColumn<int>("sampleRate");
        QTest::addColumn<bool>("found");
        QTest::addColumn<bool>("bitRateKnown");
        QTest::addColumn<int>("mp3SampleRate");
        // The container tells no audio bit rate: still a format.
        QTest::newRow("WebM VP9/Opus") << "vp9.webm" << "libvpx-vp9" << "libopus" << 48000 << true << false << 48000;
        QTest::newRow("WebM VP8/Vorbis") << "vp8.webm" << "libvpx" << "libvorbis" << 44100 << true << false << 44100;
        QTest::newRow("MKV H.264/FLAC") << "flac.mkv" << "libx264" << "flac" << 44100 << true << false << 44100;
        QTest::newRow("OGV Theora/Vorbis")
            << "theora.ogv" << "libtheora" << "libvorbis" << 22050 << true << true << 22050;
        QTest::newRow("MP4 H.264/Opus") << "opus.mp4" << "libx264" << "libopus" << 48000 << true << true << 48000;
        QTest::newRow("MOV ALAC") << "alac.mov" << "libx264" << "alac" << 44100 << true << true << 44100;
        QTest::newRow("MP4 H.264/AAC") << "aac.mp4" << "libx264" << "aac" << 44100 << true << true << 44100;
        QTest::newRow("FLV/MP3") << "mp3.flv" << "flv" << "libmp3lame" << 44100 << true << true << 44100;
        QTest::newRow("MPEG-TS/MP2") << "mp2.ts" << "mpeg2video" << "mp2" << 48000 << true << true << 48000;
        // 24-bit samples at a rate MP3 does not have.
        QTest::newRow("AVI MJPEG/PCM 24-bit 96 kHz")
            << "pcm.avi" << "mjpeg" << "pcm_s24le" << 96000 << true << true << 48000;
        // A picture without sound gives nothing to convert, so it is no format.
        QTest::newRow("MP4 without sound") << "silent.mp4" << "libx264" << "" << 0 << false << false << 0;
    }

    void clipsProbeAndConvert()
    {
        QFETCH(QString, file);
        QFETCH(QString, videoCodec);
        QFETCH(QString, audioCodec);
        QFETCH(int, sampleRate);
        QFETCH(bool, found);
        QFETCH(bool, bitRateKnown);
        QFETCH(int, mp3SampleRate);
        const QString clip = dir.filePath(file);
        QVERIFY(MediaFixtures::clip(clip, videoCodec, audioCodec, clipSeconds, sampleRate));

        MediaProbe probe(clip);
        QCOMPARE(probe.probe(), found);
        if (!found)
            return;
        QCOMPARE(probe.width, 160);
        QCOMPARE(probe.height, 120);
        QCOMPARE(probe.sample_rate, sampleRate);
        QCOMPARE(probe.channels, 2);
        QCOMPARE(probe.duration, int(clipSeconds));
        if (bitRateKnown)
            QVERIFY(probe.bit_rate > 0);
        else
            QCOMPARE(probe.bit_rate, 0);

        const QString mp3 = dir.filePath(file + ".mp3");
        QVERIFY(FFMpegConvert::instance()->convert(clip, mp3, 0));
        const QJsonObject audio = MediaFixtures::audioStream(MediaFixtures::probe(mp3));
        QCOMPARE(audio.value("codec_name").toString(), QString("mp3"));
        QCOMPARE(audio.value("sample_rate").toString().toInt(), mp3SampleRate);
        QCOMPARE(audio.value("channels").toInt(), 2);
        const double played = MediaFixtures::playedSeconds(audio);
        QVERIFY2(qAbs(played - clipSeconds) < 0.1, qPrintable(QString("%1 s").arg(played)));
        // The tone comes through as a tone: samples read in the wrong layout or width
        // would still give the right length, but noise.
        const MediaFixtures::ToneSeconds tone = MediaFixtures::toneSeconds(MediaFixtures::decodeSound(mp3));
        QCOMPARE(tone.seconds, 1);
        QVERIFY2(tone.lowestHz >= 430 && tone.highestHz <= 450,
                 qPrintable(QString("%1 to %2 Hz").arg(tone.lowestHz).arg(tone.highestHz)));
        QVERIFY(tone.quietest > 1000);
    }
};

QTEST_GUILESS_MAIN(TestMediaFormats)
#include "tst_mediaformats.moc"
