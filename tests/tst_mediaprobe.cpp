#include "engine/log.h"
#include "engine/mediaprobe.h"
#include "platform/apppaths.h"
#include "tests/support/loglines.h"
#include "tests/support/testfiles.h"
#include "tests/support/mediafixtures.h"
#include "tests/support/movedfolder.h"
#include "tests/support/peakmemory.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QPixmap>
#include <QTemporaryDir>
#include <QtTest>

class TestMediaProbe : public QObject
{
    Q_OBJECT

    QTemporaryDir media;

    QString path(const QString& name) const { return media.filePath(name); }

    // The first bytes of a fixture, as a download that has got that far leaves them.
    QString cut(const QString& name, qint64 size) const
    {
        const QString target = path("cut-" + name);
        const QByteArray whole = TestFiles::read(path(name));
        return TestFiles::write(target, size < 0 ? whole : whole.left(int(size))) ? target : QString();
    }

    // Which of red, green and blue clearly dominates the picture's centre ("" for none).
    static QString centreColour(const QPixmap& picture)
    {
        const QRgb centre = picture.toImage().pixel(picture.width() / 2, picture.height() / 2);
        const int r = qRed(centre), g = qGreen(centre), b = qBlue(centre);
        if (r > 100 && g < 60 && b < 60)
            return "red";
        if (g > 100 && r < 60 && b < 60)
            return "green";
        if (b > 100 && r < 60 && g < 60)
            return "blue";
        return QString();
    }

    static QPixmap marker()
    {
        QPixmap picture(7, 5);
        picture.fill(Qt::magenta);
        return picture;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(media.isValid());
        QVERIFY(AppPaths::dataFolder().isOpen());
        QVERIFY(MediaFixtures::toneVideoFlv(path("tone.flv")));
        QVERIFY(MediaFixtures::toneVideoMp4(path("tone.mp4")));
        QVERIFY(MediaFixtures::toneAudio(path("audio.mp3"), 3.0, 48000, 1));
        QVERIFY(MediaFixtures::pictureOnly(path("picture.mp4")));
        QVERIFY(MediaFixtures::toneAudio(path("long.wav"), 2.5));
        QVERIFY(MediaFixtures::toneAudio(path("short.wav"), 2.4));
        QCOMPARE(MediaFixtures::probe(path("long.wav"))["format"].toObject()["duration"].toString(),
                 QString("2.500000"));
        QCOMPARE(MediaFixtures::probe(path("short.wav"))["format"].toObject()["duration"].toString(),
                 QString("2.400000"));
        // A raw elementary stream: the container can't tell its length.
        QVERIFY(MediaFixtures::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=3",
                                       "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                                       "-f", "h264", path("raw.h264")}));
        // Mono 22.05 kHz at 64 kbit/s, then the picture, then stereo 48 kHz at 192 kbit/s.
        QVERIFY(MediaFixtures::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050:duration=3",
                                       "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=3",
                                       "-f", "lavfi", "-i", "sine=frequency=660:sample_rate=48000:duration=3",
                                       "-map", "0:a", "-map", "1:v", "-map", "2:a", "-c:v", "libx264",
                                       "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "libmp3lame",
                                       "-ac:0", "1", "-b:a:0", "64k", "-ac:2", "2", "-b:a:1", "192k",
                                       path("twoaudio.mkv")}));

        // Red, green and blue, one second each, as a constant-rate stream: the bytes grow
        // evenly with time, so a cut at a fraction of the file ends in a known colour.
        QVERIFY(MediaFixtures::redGreenBlue(path("rgb.mp4")));
        QVERIFY(MediaFixtures::ffmpeg({"-i", path("rgb.mp4"), "-c", "copy", "-f", "mpegts", "-muxrate", "3M",
                                       path("rgb.ts")}));
        // A red picture at 320x240, then blue at 640x480 in the same stream.
        QByteArray sizes;
        for (const char* part : {"red:size=320x240", "blue:size=640x480"}) {
            QVERIFY(MediaFixtures::ffmpeg({"-f", "lavfi", "-i", QString("color=c=%1:rate=25:duration=1").arg(part),
                                           "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                                           "-f", "mpegts", "-muxrate", "2M", path("part.ts")}));
            sizes += TestFiles::read(path("part.ts"));
        }
        QVERIFY(TestFiles::write(path("sizes.ts"), sizes));
        // Uncompressed pictures of 460800 bytes each: a cut inside the first one never
        // completes a picture.
        QVERIFY(MediaFixtures::ffmpeg({"-f", "lavfi", "-i", "color=c=blue:size=640x480:rate=25:duration=1",
                                       "-c:v", "rawvideo", "-pix_fmt", "yuv420p", path("raw.nut")}));
        QVERIFY(TestFiles::write(path("stalled.nut"), TestFiles::read(path("raw.nut")).left(300000)));
        QVERIFY(MediaFixtures::toneAudio(path("audio.wav"), 3.0));
        // No metadata: only the decoder can tell the picture's size.
        QVERIFY(MediaFixtures::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=3",
                                       "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050:duration=3",
                                       "-c:v", "flv1", "-c:a", "libmp3lame", "-ac", "1", "-b:a", "32k",
                                       "-flvflags", "no_metadata", path("bare.flv")}));
        QVERIFY(MediaFixtures::hugePictureFlv(path("huge.flv")));
        QVERIFY(MediaFixtures::commentaryFirst(path("commentary.mkv")));
        QVERIFY(MediaFixtures::commentaryFirst(path("commentary.mp4")));
        QVERIFY(MediaFixtures::lateFirstPid(path("silentpid.ts"), 3.0, 3.0));
        // A large head: a download's first 20000 bytes hold no packet.
        QVERIFY(MediaFixtures::emptyDefaultTrack(path("emptydefault.mkv"), 25.0, 20000));
        QVERIFY(MediaFixtures::emptyDefaultTrack(path("emptydefault.mp4"), 25.0, 20000));
        // Sound in a codec no decoder knows: the container still tells its rate and channels.
        QVERIFY(MediaFixtures::clip(path("opus.webm"), "libvpx", "libopus", 2.0, 48000));
        QByteArray unknownCodec = TestFiles::read(path("opus.webm"));
        QCOMPARE(unknownCodec.count("A_OPUS"), 1);
        QVERIFY(TestFiles::write(path("unknown.webm"), unknownCodec.replace("A_OPUS", "A_OPUZ")));
        // The test picture for four seconds, then half a minute of black, with a tone.
        QVERIFY(MediaFixtures::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=4",
                                       "-f", "lavfi", "-i", "color=c=black:size=320x240:rate=25:duration=30",
                                       "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=34",
                                       "-filter_complex", "[0:v][1:v]concat=n=2:v=1:a=0[v]", "-map", "[v]",
                                       "-map", "2:a", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                                       "yuv420p", "-c:a", "aac", "-movflags", "+faststart", path("fades.mp4")}));
        // 100 pictures a second, green for 2.6 s, then blue; no sound.
        QVERIFY(MediaFixtures::ffmpeg({"-f", "lavfi", "-i", "color=c=green:size=160x120:rate=100:duration=2.6",
                                       "-f", "lavfi", "-i", "color=c=blue:size=160x120:rate=100:duration=10",
                                       "-filter_complex", "[0:v][1:v]concat=n=2:v=1:a=0[v]", "-map", "[v]",
                                       "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                                       path("fast.mp4")}));
        // Eight seconds of sound before the first picture (green): the packets of sound
        // come first in the file.
        QVERIFY(MediaFixtures::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=11",
                                       "-itsoffset", "8", "-f", "lavfi", "-i",
                                       "color=c=green:size=320x240:rate=25:duration=3", "-map", "0:a", "-map",
                                       "1:v", "-c:v", "flv1", "-c:a", "libmp3lame", path("late.flv")}));
    }

    void init()
    {
        QFile::remove(Log::filePath());
    }

    // A growing download probed at several points: short files are not opened, and a cut
    // container reports what the whole file does.
    void probeCutFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("sampleRate");
        QTest::addColumn<int>("channels");
        for (const QString& name : {QString("tone.flv"), QString("tone.mp4")}) {
            const int rate = name.endsWith(".flv") ? 22050 : 44100;
            const int channels = name.endsWith(".flv") ? 1 : 2;
            for (qint64 size : {4999LL, 5000LL, 20000LL, 100000LL, -1LL})
                QTest::addRow("%s %s", qPrintable(name), size < 0 ? "whole" : qPrintable(QString::number(size)))
                    << name << size << rate << channels;
        }
    }

    void probeCutFiles()
    {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(int, sampleRate);
        QFETCH(int, channels);

        const QString file = cut(name, size);
        QVERIFY(!file.isEmpty());
        MediaProbe probe(file);
        const bool ok = probe.probe();
        QCOMPARE(probe.file, file);

        if (size >= 0 && size < MediaProbe::minimumProbeSize) {
            QVERIFY(!ok);
            QVERIFY(!TestFiles::read(Log::filePath()).contains("FFMpegPlay::run1:"));
            return;
        }
        // The container headers sit at the start of both files, so every longer cut probes
        // like the whole file.
        QVERIFY(ok);
        const QString line = " FFMpegPlay::run1: 0 0 " + QString::number(QFileInfo(file).size()) + " ";
        QCOMPARE(logLines(false), QStringList{line});
        QCOMPARE(probe.duration, 3);
        QCOMPARE(probe.width, 320);
        QCOMPARE(probe.height, 240);
        QCOMPARE(probe.sample_rate, sampleRate);
        QCOMPARE(probe.channels, channels);
        QVERIFY(probe.bit_rate > 0);
    }

    void probeStreams_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("duration");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("sampleRate");
        QTest::addColumn<int>("bitRate");
        QTest::addColumn<int>("channels");
        QTest::newRow("audio only") << "audio.mp3" << false << 3 << 0 << 0 << 48000 << 128000 << 1;
        // Without sound there is nothing to convert: no format, the audio defaults stay.
        QTest::newRow("video only keeps audio defaults")
            << "picture.mp4" << false << 3 << 320 << 240 << 44100 << 64000 << 2;
        QTest::newRow("no container duration") << "raw.h264" << false << 0 << 320 << 240 << 44100 << 64000 << 2;
        QTest::newRow("first of two audio streams")
            << "twoaudio.mkv" << true << 3 << 160 << 120 << 22050 << 64000 << 1;
        QTest::newRow("2.5 s rounds up") << "long.wav" << false << 3 << 0 << 0 << 44100 << 1411200 << 2;
        QTest::newRow("2.4 s rounds down") << "short.wav" << false << 2 << 0 << 0 << 44100 << 1411200 << 2;
        QTest::newRow("sound nothing decodes") << "unknown.webm" << false << 2 << 160 << 120 << 48000 << 0 << 2;
        QTest::newRow("size only the decoder tells") << "bare.flv" << true << 3 << 160 << 120 << 22050 << 32000 << 1;
    }

    void probeStreams()
    {
        QFETCH(QString, name);
        QFETCH(bool, ok);
        QFETCH(int, duration);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, sampleRate);
        QFETCH(int, bitRate);
        QFETCH(int, channels);

        MediaProbe probe(path(name));
        QCOMPARE(probe.probe(), ok);
        QCOMPARE(probe.duration, duration);
        QCOMPARE(probe.width, width);
        QCOMPARE(probe.height, height);
        QCOMPARE(probe.sample_rate, sampleRate);
        QCOMPARE(probe.bit_rate, bitRate);
        QCOMPARE(probe.channels, channels);
    }

    // Of several sound tracks, the probe tells of the one that is converted and played:
    // the default one, and never one that carried nothing, even a default one whose rate
    // and channels the container states.
    void probeChoosesTheSoundTrack_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("duration");
        QTest::addColumn<int>("sampleRate");
        QTest::addColumn<int>("channels");
        QTest::newRow("MKV, default track second") << "commentary.mkv" << 60 << 8000 << 1;
        QTest::newRow("MP4, default track second") << "commentary.mp4" << 60 << 8000 << 1;
        QTest::newRow("MPEG-TS, first PID without packets") << "silentpid.ts" << 3 << 22050 << 1;
        QTest::newRow("MKV, default track without packets") << "emptydefault.mkv" << 25 << 44100 << 1;
        QTest::newRow("MP4, default track without packets") << "emptydefault.mp4" << 25 << 44100 << 1;
    }

    void probeChoosesTheSoundTrack()
    {
        QFETCH(QString, name);
        QFETCH(int, duration);
        QFETCH(int, sampleRate);
        QFETCH(int, channels);

        MediaProbe probe(path(name));
        QVERIFY(probe.probe());
        QCOMPARE(probe.duration, duration);
        QCOMPARE(probe.width, 64);
        QCOMPARE(probe.height, 48);
        QCOMPARE(probe.sample_rate, sampleRate);
        QCOMPARE(probe.channels, channels);
    }

    // A download under way is probed again as it grows, until the probe gives a format:
    // it waits while the track it tells of may not be the one the whole file converts.
    // The default track shows no packet; only more of the file tells whether it has none
    // or they come later.
    void probeWhileDownloading_data()
    {
        QTest::addColumn<QString>("name");
        // What has come: "head" up to the first packet, "sound" up to the 11th packet of
        // sound, "most" nine tenths of the file.
        QTest::addColumn<QString>("part");
        QTest::addColumn<bool>("ok");
        for (const char* container : {"mkv", "mp4"}) {
            const QString name = QString("emptydefault.") + container;
            const QByteArray upper = QByteArray(container).toUpper();
            QTest::addRow("%s, up to the first packet", upper.constData()) << name << "head" << false;
            QTest::addRow("%s, the first packets of sound", upper.constData()) << name << "sound" << false;
            // Five seconds of sound are read whatever the file's length: the rest tells no more.
            QTest::addRow("%s, nine tenths", upper.constData()) << name << "most" << true;
        }
    }

    void probeWhileDownloading()
    {
        QFETCH(QString, name);
        QFETCH(QString, part);
        QFETCH(bool, ok);
        const std::vector<MediaFixtures::PacketPlace> sound = MediaFixtures::packetPlaces(path(name), "a:1");
        const std::vector<MediaFixtures::PacketPlace> picture = MediaFixtures::packetPlaces(path(name), "v:0");
        QVERIFY(sound.size() > 100 && !picture.empty());
        const qint64 whole = QFileInfo(path(name)).size();
        const qint64 size = part == "head"    ? qMin(sound.front().pos, picture.front().pos)
                            : part == "sound" ? sound[10].pos
                                              : whole * 9 / 10;
        MediaProbe probe(cut(name, size));
        QCOMPARE(probe.probe(false), ok);
        if (ok) {
            QCOMPARE(probe.sample_rate, 44100);
            QCOMPARE(probe.channels, 1);
        }
    }

    void probeUnusableFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty name") << QString() << QByteArray();
        QTest::newRow("missing") << "missing.flv" << QByteArray();
        QTest::newRow("not media") << "noise.flv" << QByteArray(300000, 'x');
    }

    void probeUnusableFiles()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        if (!content.isEmpty())
            QVERIFY(TestFiles::write(path(file), content));

        MediaProbe probe(file.isEmpty() ? file : path(file));
        QVERIFY(!probe.probe());
        QCOMPARE(probe.duration, 0);
        QCOMPARE(probe.sample_rate, 44100);
        QCOMPARE(probe.bit_rate, 64000);
        QCOMPARE(probe.channels, 2);
        QCOMPARE(probe.width, 0);
        QVERIFY(!TestFiles::read(Log::filePath()).contains("FFMpegPlay::run1:"));
    }

    // The thumbnail shows the last picture the downloaded part completes within the first
    // seconds of the video, or within the first packets when the pictures come quickly.
    void grabFrameShowsLastPicture_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<bool>("complete");
        QTest::newRow("just too short") << "rgb.ts" << MediaProbe::minimumFrameSize - 1 << 0.0 << QString() << false;
        QTest::newRow("short but complete") << "rgb.ts" << MediaProbe::minimumFrameSize - 1 << 0.0 << "red" << true;
        QTest::newRow("shortest decoded") << "rgb.ts" << MediaProbe::minimumFrameSize << 0.0 << "red" << false;
        QTest::newRow("cut in green") << "rgb.ts" << qint64(0) << 0.5 << "green" << false;
        QTest::newRow("cut in blue") << "rgb.ts" << qint64(0) << 0.85 << "blue" << false;
        QTest::newRow("whole") << "rgb.ts" << qint64(0) << 1.0 << "blue" << true;
        QTest::newRow("picture size changes") << "sizes.ts" << qint64(0) << 1.0 << "blue" << true;
        QTest::newRow("many pictures a second") << "fast.mp4" << qint64(0) << 1.0 << "green" << true;
        QTest::newRow("picture after seconds of sound") << "late.flv" << qint64(0) << 1.0 << "green" << true;
    }

    void grabFrameShowsLastPicture()
    {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(double, fraction);
        QFETCH(QString, colour);
        QFETCH(bool, complete);

        if (size == 0)
            size = qint64(QFileInfo(path(name)).size() * fraction);
        const QString file = cut(name, size);
        QImage image = marker().toImage();
        const bool ok = MediaProbe(file).grabFrame(image, nullptr, complete);
        const QPixmap picture = QPixmap::fromImage(image);
        if (colour.isEmpty()) {
            QVERIFY(!ok);
            QCOMPARE(picture.size(), QSize(7, 5));
            return;
        }
        QVERIFY(ok);
        QCOMPARE(picture.size(), QSize(120, 90));
        QCOMPARE(centreColour(picture), colour);
        QVERIFY(TestFiles::read(Log::filePath()).contains(" FFMpegPlay::run1: 0 0 " + QByteArray::number(size) + " "));
    }

    // A long video whose end is black: the thumbnail is a real picture from its start, in
    // the colours of the test picture, not a dark or grey one.
    void grabFrameOfALongVideo()
    {
        QImage image;
        QVERIFY(MediaProbe(path("fades.mp4")).grabFrame(image, nullptr, true));
        QCOMPARE(image.size(), QSize(120, 90));
        QSet<QRgb> colours;
        int bright = 0, saturated = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor colour = image.pixelColor(x, y);
                colours.insert(colour.rgb() & 0xF0F0F0);
                bright += colour.value() > 128;
                saturated += colour.hsvSaturation() > 128 && colour.value() > 128;
            }
        }
        const int pixels = image.width() * image.height();
        QVERIFY2(colours.size() >= 30 && bright > pixels / 4 && saturated > pixels / 8,
                 qPrintable(QString("%1 colours, %2 bright and %3 saturated pixels of %4")
                                .arg(colours.size()).arg(bright).arg(saturated).arg(pixels)));
    }

    void grabFrameFailures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("empty name") << QString();
        QTest::newRow("missing") << "missing.ts";
        QTest::newRow("no video") << "audio.wav";
        QTest::newRow("no picture completed") << "stalled.nut";
        QTest::newRow("not media") << "noise.flv";
    }

    void grabFrameFailures()
    {
        QFETCH(QString, file);
        QVERIFY(TestFiles::write(path("noise.flv"), QByteArray(300000, 'x')));
        QVERIFY(QFileInfo(path("audio.wav")).size() >= MediaProbe::minimumFrameSize);

        QPixmap picture = marker();
        const qint64 before = picture.cacheKey();
        QVERIFY(!MediaProbe(file.isEmpty() ? file : path(file)).grabFrame(picture));
        QCOMPARE(picture.cacheKey(), before);
    }

    // The thumbnail is made in memory: the private temporary folder, which another run of
    // the program may share, gains no file, and a picture file of the same name that is
    // not this grab's stays as it is.
    void grabFrameWritesNoFile()
    {
        const QString others = AppPaths::tempFile("frame.ppm");
        const QByteArray otherPicture("P6\n1 1\n255\n\x10\x20\x30", 14);
        QVERIFY(TestFiles::write(others, otherPicture));
        const QDir temp(AppPaths::cacheFolder().path());
        const QStringList before = temp.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

        QImage image;
        QVERIFY(MediaProbe(path("rgb.ts")).grabFrame(image, nullptr, true));
        QCOMPARE(image.size(), QSize(120, 90));
        QCOMPARE(centreColour(QPixmap::fromImage(image)), QString("blue"));
        QCOMPARE(temp.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
        QCOMPARE(TestFiles::read(others), otherPicture);
    }

    void probesTheRunsCacheFolderWhenItsPathLeadsElsewhere_data()
    {
        QTest::addColumn<QString>("planted");  // the clip at the download's name where the path leads
        QTest::newRow("nothing at its name there") << QString();
        QTest::newRow("another clip at its name there") << "bare.flv";
    }

    // Someone moves the run's cache folder and leaves a link in its place while a page is
    // looked at: the probe and the thumbnail read the download in the run's folder, never
    // whatever the link leads to.
    void probesTheRunsCacheFolderWhenItsPathLeadsElsewhere()
    {
        QFETCH(QString, planted);
        const QString name = "temp_0123456789abcdef0123456789abcdef.flv";
        const QString download = AppPaths::tempFile(name);
        QVERIFY(QFile::copy(path("tone.flv"), download));
        const auto removeDownload = qScopeGuard([&] { QFile::remove(download); });
        QTemporaryDir elsewhere;
        if (!planted.isEmpty())
            QVERIFY(QFile::copy(path(planted), elsewhere.filePath(name)));
        MovedFolder moved(AppPaths::cacheFolder().path(), elsewhere.path());
        QVERIFY(moved.isMoved());

        MediaProbe probe(download);
        QVERIFY(probe.probe());
        QCOMPARE(probe.width, 320);
        QCOMPARE(probe.height, 240);
        QCOMPARE(probe.sample_rate, 22050);
        QImage picture;
        QVERIFY(probe.grabFrame(picture, nullptr, true));
        QCOMPARE(picture.size(), QSize(MediaProbe::thumbnailWidth, MediaProbe::thumbnailHeight));
    }

    // A picture that says it is 16000x16000 is not a format: the probe skips it and no
    // thumbnail is made, without the memory such a picture would take.
    void enormousPictureIsSkipped()
    {
        const QString file = path("huge.flv");
        QVERIFY(QFileInfo(file).size() >= MediaProbe::minimumFrameSize);
        MediaProbe probe(file);
        bool probed = true;
        QVERIFY(PeakMemory::growth([&] { probed = probe.probe(); }) < 64 * 1024 * 1024);
        QVERIFY(!probed);
        QCOMPARE(probe.sample_rate, 22050);

        QPixmap picture = marker();
        bool grabbed = true;
        QVERIFY(PeakMemory::growth([&] { grabbed = MediaProbe(file).grabFrame(picture); }) < 64 * 1024 * 1024);
        QVERIFY(!grabbed);
        QCOMPARE(picture.size(), QSize(7, 5));
    }
};

QTEST_MAIN(TestMediaProbe)
#include "tst_mediaprobe.moc"
