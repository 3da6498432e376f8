/*
 * Tests AudioDecoder on files written into one temporary folder. For the files that open, each
 * test sets the output format with setOutput() and calls step() with a sink until it stops handing
 * out audio. decodeAll() drives that loop and gathers every sample as a double, so float and
 * 16-bit output are compared alike. The cases cover hostile sample values, resampling overshoot,
 * packets that do not decode, files that cannot be read, the choice of sound track and a stop
 * request.
 */
#include "engine/audiodecoder.h"
#include "tests/support/mediafixtures.h"
#include "tests/support/testfiles.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

// Lets the data columns and QFETCH carry these enum types.
Q_DECLARE_METATYPE(AudioDecoder::Opened)
Q_DECLARE_METATYPE(AVSampleFormat)

class TestAudioDecoder : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    QString path(const QString& name) const { return dir.filePath(name); }

    // Everything the decoder hands out, one value per sample, as doubles.
    struct Decoded {
        // Stays Failed when setOutput() refuses the format, since no step is then taken.
        AudioDecoder::Step last = AudioDecoder::Step::Failed;
        // In the order the sink saw them: packed output interleaves the channels, while planar
        // output lists channel 0 and then channel 1 for each sink call.
        std::vector<double> samples;
        int skipped = 0;
    };

    static Decoded decodeAll(AudioDecoder& decoder, AVSampleFormat format, int channels, int rate)
    {
        Decoded result;
        if (!decoder.setOutput(format, channels, rate))
            return result;
        const bool planar = av_sample_fmt_is_planar(format);
        const AVSampleFormat packed = av_get_packed_sample_fmt(format);
        // Packed output has one plane of samples × channels values, and planar output has one
        // plane per channel of samples values. Only float and signed 16-bit, packed or planar, are
        // read; for any other format the sink returns false.
        const AudioDecoder::Sink sink = [&](const uint8_t* const* planes, int samples) {
            for (int c = 0; c < (planar ? channels : 1); ++c) {
                const int count = samples * (planar ? 1 : channels);
                for (int i = 0; i < count; ++i) {
                    if (packed == AV_SAMPLE_FMT_FLT)
                        result.samples.push_back(reinterpret_cast<const float*>(planes[c])[i]);
                    else if (packed == AV_SAMPLE_FMT_S16)
                        result.samples.push_back(reinterpret_cast<const int16_t*>(planes[c])[i]);
                    else
                        return false;
                }
            }
            return true;
        };
        // Audio and OtherPacket mean more may follow; any other step, End included, ends the loop
        // and is kept in last.
        do
            result.last = decoder.step(sink);
        while (result.last == AudioDecoder::Step::Audio || result.last == AudioDecoder::Step::OtherPacket);
        result.skipped = decoder.skippedPackets();
        return result;
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    // Whatever the source holds, what comes out is finite and within full scale: a value
    // that is no number becomes 0, one beyond full scale is clipped.
    void samplesStayWithinFullScale_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<AVSampleFormat>("format");
        QTest::addColumn<QVector<double>>("expected");

        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        // NaN and both infinities must become 0, ±1e30 must clip to full scale, and 0.5 passes
        // through; the six values, at two channels, are three stereo frames.
        const std::vector<float> hostile{nan, inf, -inf, 1e30f, -1e30f, 0.5f};
        const QByteArray asFloat = MediaFixtures::wav(3, 2, 44100, 32, MediaFixtures::samples(hostile));
        const QByteArray asDouble = MediaFixtures::wav(
            3, 2, 44100, 64, MediaFixtures::samples<double>({std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, -1e300, 0.5}));
        QTest::newRow("32-bit float to float") << asFloat << AV_SAMPLE_FMT_FLTP
                                               << QVector<double>{0, 0, 0, 1, -1, 0.5};
        // In 16-bit, full scale is 32767 and -32768, and 0.5 becomes 0.5 × 32768 = 16384.
        QTest::newRow("32-bit float to 16-bit") << asFloat << AV_SAMPLE_FMT_S16
                                                << QVector<double>{0, 0, 0, 32767, -32768, 16384};
        QTest::newRow("64-bit float to float") << asDouble << AV_SAMPLE_FMT_FLTP
                                               << QVector<double>{0, 0, 0, 1, -1, 0.5};
        QTest::newRow("64-bit float to 16-bit") << asDouble << AV_SAMPLE_FMT_S16
                                                << QVector<double>{0, 0, 0, 32767, -32768, 16384};
    }

    void samplesStayWithinFullScale()
    {
        QFETCH(QByteArray, file);
        QFETCH(AVSampleFormat, format);
        QFETCH(QVector<double>, expected);
        const QString source = path("hostile.wav");
        QVERIFY(TestFiles::write(source, file));

        AudioDecoder decoder;
        QCOMPARE(decoder.open(QFile::encodeName(source)), AudioDecoder::Opened::Ok);
        const Decoded decoded = decodeAll(decoder, format, 2, 44100);
        QCOMPARE(decoded.last, AudioDecoder::Step::End);
        // Planar output lists the left channel first.
        std::vector<double> ordered = decoded.samples;
        // Planar L0 L1 L2 R0 R1 R2 is put back to L0 R0 L1 R1 L2 R2, the order of the source and
        // of expected.
        if (av_sample_fmt_is_planar(format))
            ordered = {decoded.samples[0], decoded.samples[3], decoded.samples[1], decoded.samples[4],
                       decoded.samples[2], decoded.samples[5]};
        QCOMPARE(QVector<double>(ordered.begin(), ordered.end()), expected);
    }

    // Resampling a full-scale square wave overshoots; the overshoot is clipped too.
    void resampledSamplesStayWithinFullScale()
    {
        std::vector<float> square(2 * 44100);
        for (size_t i = 0; i < square.size(); ++i)
            square[i] = (i / 100) % 2 ? 1.0f : -1.0f;
        const QString source = path("square.wav");
        QVERIFY(TestFiles::write(source, MediaFixtures::wav(3, 2, 44100, 32, MediaFixtures::samples(square))));

        AudioDecoder decoder;
        QCOMPARE(decoder.open(QFile::encodeName(source)), AudioDecoder::Opened::Ok);
        const Decoded decoded = decodeAll(decoder, AV_SAMPLE_FMT_FLTP, 2, 48000);
        QCOMPARE(decoded.last, AudioDecoder::Step::End);
        // 44100 stereo frames become about 48000 at 48000 Hz, about 96000 values.
        QVERIFY(decoded.samples.size() > 90000);
        double peak = 0;
        for (double s : decoded.samples) {
            QVERIFY(std::isfinite(s));
            peak = std::max(peak, std::fabs(s));
        }
        // Exactly 1.0: full scale is reached, and no overshoot passes it.
        QCOMPARE(peak, 1.0);
    }

    // A packet that does not decode is skipped and the rest still comes out.
    void skipsPacketsThatDoNotDecode_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("minimumSamples");
        QTest::addColumn<int>("maximumSamples");

        // The last packet holds half a sample frame: all whole frames come out.
        QTest::newRow("data not whole frames") << "partial.wav" << 11264 * 2 << 11264 * 2;
        // A few packets of 1024 samples lost, no more.
        QTest::newRow("damaged packets") << "damaged.m4a" << (3 * 44100 - 8 * 1024) * 2 << 3 * 44100 * 2 + 4096;
    }

    void skipsPacketsThatDoNotDecode()
    {
        QFETCH(QString, name);
        QFETCH(int, minimumSamples);
        QFETCH(int, maximumSamples);
        const QString source = path(name);
        if (name == "partial.wav")
            QVERIFY(TestFiles::write(source, MediaFixtures::wavWithHalfFrame()));
        else
            QVERIFY(MediaFixtures::toneWithBadPackets(source));

        AudioDecoder decoder;
        QCOMPARE(decoder.open(QFile::encodeName(source)), AudioDecoder::Opened::Ok);
        const Decoded decoded = decodeAll(decoder, AV_SAMPLE_FMT_S16, 2, 44100);
        QCOMPARE(decoded.last, AudioDecoder::Step::End);
        // A positive count proves the bad data was met and passed over, rather than absent.
        QVERIFY(decoded.skipped > 0);
        QVERIFY2(int(decoded.samples.size()) >= minimumSamples && int(decoded.samples.size()) <= maximumSamples,
                 qPrintable(QString::number(decoded.samples.size())));
    }

    void reportsWhatCannotBeRead_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<AudioDecoder::Opened>("opened");

        // missing.wav is never written, so opening it fails.
        QTest::newRow("missing") << "missing.wav" << AudioDecoder::Opened::OpenFailed;
        QTest::newRow("picture only") << "picture.mp4" << AudioDecoder::Opened::NoAudio;
        QTest::newRow("sample rate of 1 Hz") << "slow.wav" << AudioDecoder::Opened::UnsupportedRate;
    }

    void reportsWhatCannotBeRead()
    {
        QFETCH(QString, name);
        QFETCH(AudioDecoder::Opened, opened);
        if (name == "picture.mp4")
            QVERIFY(MediaFixtures::pictureOnly(path(name), 1.0));
        else if (name == "slow.wav")
            QVERIFY(TestFiles::write(path(name), MediaFixtures::wav(1, 2, 1, 16, QByteArray(40000, 0))));

        AudioDecoder decoder;
        QCOMPARE(decoder.open(QFile::encodeName(path(name))), opened);
        // A file that cannot be opened must also leave a negative openResult().
        if (opened == AudioDecoder::Opened::OpenFailed)
            QVERIFY(decoder.openResult() < 0);
        // After any failed open, step() must report Failed.
        QCOMPARE(decoder.step([](const uint8_t* const*, int) { return true; }), AudioDecoder::Step::Failed);
    }

    // The sound track chosen depends on what the file holds so far: the first track
    // starts late, and has the higher bit rate. A track chosen before is kept to.
    void keepsToTheTrackChosenBefore_data()
    {
        QTest::addColumn<double>("firstStarts");
        QTest::addColumn<bool>("cut");
        QTest::addColumn<int>("wanted");
        QTest::addColumn<AudioDecoder::Opened>("opened");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<int>("sampleRate");
        const auto ok = AudioDecoder::Opened::Ok;
        // Cut, only the second track has data yet, so it is chosen at 22050 Hz; whole, the first
        // track with its higher bit rate wins at 48000 Hz; a wanted track 2 is kept even in the
        // whole file.
        QTest::newRow("start, before the first track") << 4.0 << true << -1 << ok << 2 << 22050;
        QTest::newRow("whole, the first track") << 4.0 << false << -1 << ok << 1 << 48000;
        QTest::newRow("whole, the track chosen before") << 4.0 << false << 2 << ok << 2 << 22050;
        // Wanting track 1 where it carries nothing gives NoAudio, no stream (-1) and rate 0, with
        // no fall back to track 2.
        QTest::newRow("a track that carried nothing")
            << 8.0 << false << 1 << AudioDecoder::Opened::NoAudio << -1 << 0;
    }

    void keepsToTheTrackChosenBefore()
    {
        QFETCH(double, firstStarts);
        QFETCH(bool, cut);
        QFETCH(int, wanted);
        QFETCH(AudioDecoder::Opened, opened);
        QFETCH(int, chosen);
        QFETCH(int, sampleRate);
        const QString source = path("late.ts");
        QVERIFY(MediaFixtures::lateFirstPid(source, 8.0, firstStarts));
        if (cut) {
            // Half way to the first track's first packet.
            const qint64 firstEnd = MediaFixtures::audioPacketEnd(source, 0);
            QVERIFY(firstEnd > 40000);
            // Keeps the first firstEnd / 2 bytes, written over the whole file.
            QVERIFY(TestFiles::write(source, TestFiles::read(source).left(int(firstEnd / 2))));
        }

        AudioDecoder decoder;
        // The empty second argument gives no stop callback; wanted -1 leaves the choice of track
        // to the decoder.
        QCOMPARE(decoder.open(QFile::encodeName(source), {}, wanted), opened);
        QCOMPARE(decoder.soundStream(), chosen);
        QCOMPARE(decoder.sampleRate(), sampleRate);
    }

    // A stop request gives up the reading instead of waiting for the end of the file.
    void stopRequestEndsReading()
    {
        const QString source = path("long.wav");
        QVERIFY(MediaFixtures::toneAudio(source, 20.0));
        bool stop = false;
        AudioDecoder decoder;
        // The callback captures stop by reference, so setting it after open() still changes what
        // it returns.
        QCOMPARE(decoder.open(QFile::encodeName(source), [&stop] { return stop; }), AudioDecoder::Opened::Ok);
        QVERIFY(decoder.setOutput(AV_SAMPLE_FMT_S16, 2, 44100));
        // Set only after open() and setOutput() have succeeded, so the stop falls on the reading
        // itself.
        stop = true;
        qint64 samples = 0;
        AudioDecoder::Step step;
        do
            step = decoder.step([&samples](const uint8_t* const*, int count) {
                samples += count;
                return true;
            });
        while (step == AudioDecoder::Step::Audio);
        // A stop is reported as ReadError.
        QCOMPARE(step, AudioDecoder::Step::ReadError);
        // 20 × 44100 / 2 = 441000 frames: reading must end before that many have come out.
        QVERIFY(samples < 20 * 44100 / 2);
    }
};

// Decoding needs no GUI application.
QTEST_GUILESS_MAIN(TestAudioDecoder)
#include "tst_audiodecoder.moc"
