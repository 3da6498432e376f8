/*
 * Makes media files for tests by running the ffmpeg command-line tool on lavfi test sources: a
 * test picture, colour fields and sine tones. It reads files back with ffprobe, either as JSON or
 * as byte places per packet. Where ffmpeg cannot make a case, it builds or alters bytes itself: a
 * hand-written WAV, an MP4 with bytes overwritten after "mdat", and an FLV whose picture headers
 * claim a huge size. The makers return false when a tool fails or runs past its time limit, and
 * the readers return empty results instead. decodeSound and toneSeconds turn a file's sound into
 * 16-bit stereo at 44100 Hz and measure pitch and loudness second by second.
 */
#include "tests/support/mediafixtures.h"

#include "tests/support/testfiles.h"

#include <QDataStream>
#include <QFile>
#include <QJsonDocument>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Three decimals, so 2.5 becomes "2.500" for the duration= and -itsoffset values.
QString secondsText(double seconds)
{
    return QString::number(seconds, 'f', 3);
}

// ffmpeg's arguments for a small moving picture (64x48, 5 a second, H.264) of that
// length, then the sound of the two lavfi sources as two tracks, the first one's
// timestamps moved firstOffset seconds on; their codec and the output follow.
QStringList pictureWithTwoTracks(const QString& seconds, const QString& first, const QString& second,
                                 double firstOffset = 0)
{
    // Input 0 is the picture and inputs 1 and 2 are the sound sources. -itsoffset applies to the
    // input that follows it, the first sound. The three -map options give output stream 0 as the
    // picture, a:0 as the first sound and a:1 as the second.
    return {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=5:duration=" + seconds,
            "-itsoffset", secondsText(firstOffset), "-f", "lavfi", "-i", first,
            "-f", "lavfi", "-i", second, "-map", "0:v", "-map", "1:a", "-map", "2:a", "-c:v", "libx264",
            "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
}

} // namespace

bool MediaFixtures::ffmpeg(const QStringList& args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // -nostdin keeps ffmpeg off the test's input, -y overwrites an existing output, and the error
    // log level keeps the forwarded stderr short.
    process.start("ffmpeg", QStringList{"-nostdin", "-y", "-loglevel", "error"} + args);
    // Two minutes at most. A run cut off there counts as a failure, as do a crash and a nonzero
    // exit code.
    if (!process.waitForFinished(120000))
        return false;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool MediaFixtures::toneVideoMp4(const QString& path, double seconds)
{
    const QString t = secondsText(seconds);
    // -shortest ends the file with the shorter input, and +faststart moves the index ahead of the
    // media data.
    return ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=" + t,
                   "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=" + t,
                   "-ac", "2", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                   "-c:a", "aac", "-b:a", "128k", "-shortest", "-movflags", "+faststart", path});
}

// Unlike toneVideoMp4 there is no +faststart, so the MP4 index is written after the media data.
// size is ffmpeg's WIDTHxHEIGHT text, for example "1280x720".
bool MediaFixtures::indexLastMp4(const QString& path, double seconds, const QString& size)
{
    const QString t = secondsText(seconds);
    return ffmpeg({"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=25:duration=" + t,
                   "-f", "lavfi", "-i", "sine=frequency=440:duration=" + t, "-ac", "2",
                   "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                   "-c:a", "aac", "-shortest", path});
}

bool MediaFixtures::toneVideoFlv(const QString& path, double seconds)
{
    const QString t = secondsText(seconds);
    // FLV1 pictures with mono MP3 sound at 22050 Hz and 64k.
    return ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=" + t,
                   "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050:duration=" + t,
                   "-ac", "1", "-c:v", "flv1", "-c:a", "libmp3lame", "-b:a", "64k", "-shortest", path});
}

bool MediaFixtures::toneAudio(const QString& path, double seconds, int sampleRate, int channels)
{
    const QString t = secondsText(seconds);
    QStringList args{"-f", "lavfi", "-i",
                     QString("sine=frequency=440:sample_rate=%1:duration=%2").arg(sampleRate).arg(t),
                     "-ac", QString::number(channels)};
    // The codec follows the extension. Any other extension, .wav for example, leaves the codec to
    // ffmpeg's default for that container.
    if (path.endsWith(".m4a") || path.endsWith(".mp4"))
        args << "-c:a" << "aac" << "-b:a" << "128k";
    else if (path.endsWith(".mp3"))
        args << "-c:a" << "libmp3lame" << "-b:a" << "128k";
    return ffmpeg(args << path);
}

bool MediaFixtures::pictureOnly(const QString& path, double seconds)
{
    return ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=" + secondsText(seconds),
                   "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", path});
}

bool MediaFixtures::clip(const QString& path, const QString& videoCodec, const QString& audioCodec, double seconds,
                         int sampleRate)
{
    const QString t = secondsText(seconds);
    QStringList args{"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=" + t};
    // An empty audioCodec gives a picture-only clip: both the tone input and the sound options are
    // left out.
    if (!audioCodec.isEmpty())
        args << "-f" << "lavfi" << "-i"
             << QString("sine=frequency=440:sample_rate=%1:duration=%2").arg(sampleRate).arg(t);
    // mjpeg takes the full-range yuvj420p, and every other codec takes yuv420p.
    args << "-c:v" << videoCodec << "-pix_fmt" << (videoCodec == "mjpeg" ? "yuvj420p" : "yuv420p");
    if (videoCodec == "libx264")
        args << "-preset" << "ultrafast";
    else if (videoCodec.startsWith("libvpx"))
        args << "-deadline" << "realtime" << "-cpu-used" << "8";
    if (!audioCodec.isEmpty())
        args << "-ac" << "2" << "-c:a" << audioCodec << "-shortest";
    return ffmpeg(args << path);
}

bool MediaFixtures::commentaryFirst(const QString& path, double seconds)
{
    const QString t = secondsText(seconds);
    // The first track is an 880 Hz stereo tone at 16000 Hz that lasts 10 seconds whatever seconds
    // is, and it loses its default flag. The second is a 440 Hz mono tone at 8000 Hz for the full
    // length, and it becomes the default.
    return ffmpeg(pictureWithTwoTracks(t, "sine=frequency=880:sample_rate=16000:duration=10",
                                       "sine=frequency=440:sample_rate=8000:duration=" + t)
                  + QStringList{"-c:a", "aac", "-ac:a:0", "2", "-b:a:0", "32k", "-ac:a:1", "1", "-b:a:1", "16k",
                                "-disposition:a:0", "0", "-disposition:a:1", "default", path});
}

bool MediaFixtures::lateFirstPid(const QString& path, double seconds, double firstStarts)
{
    // A source cut to nothing still gets its PID in the program's table.
    const qint64 firstSamples = qMax(0LL, qRound64((seconds - firstStarts) * 48000));
    // firstSamples is the number of 48 kHz samples from firstStarts to the end, clamped at 0. For
    // example, seconds 4 and firstStarts 1.5 give 120000. atrim cuts the endless sine there, and
    // -itsoffset moves its start to firstStarts.
    const QString first = QString("sine=frequency=880:sample_rate=48000,atrim=end_sample=%1").arg(firstSamples);
    const QString t = secondsText(seconds);
    // MP2 sound in MPEG-TS: track a:0 is stereo at 192k and track a:1 is at 64k.
    if (!ffmpeg(pictureWithTwoTracks(t, first, "sine=frequency=440:sample_rate=22050:duration=" + t, firstStarts)
                + QStringList{"-c:a", "mp2", "-ac:a:0", "2", "-b:a:0", "192k", "-b:a:1", "64k", "-f", "mpegts",
                              path}))
        return false;
    // Read back, a track that carried nothing tells no rate.
    const QJsonArray streams = probe(path).value("streams").toArray();
    // ffprobe reports sample_rate as text, so it is compared as a string. The first track has no
    // samples exactly when firstStarts is at least seconds.
    return streams.size() == 3
        && streams[1].toObject().value("sample_rate").toString() == (firstSamples > 0 ? "48000" : "0")
        && streams[2].toObject().value("sample_rate").toString() == "22050";
}

bool MediaFixtures::emptyDefaultTrack(const QString& path, double seconds, int headBytes)
{
    const QString t = secondsText(seconds);
    // A source cut to nothing still gets its track, with the encoder's rate and channels.
    QStringList args = pictureWithTwoTracks(t, "sine=frequency=880:sample_rate=48000,atrim=end_sample=0",
                                            "sine=frequency=660:sample_rate=44100:duration=" + t)
        + QStringList{"-c:a", "aac", "-ac:a:0", "2", "-ac:a:1", "1", "-disposition:a:0", "default",
                      "-disposition:a:1", "0"};
    // A positive headBytes adds a comment of that many x characters to the header. This pushes the
    // media data further in, and the last check asks that the second track's first packet starts
    // beyond that byte.
    if (headBytes > 0)
        args << "-metadata" << "comment=" + QString(headBytes, 'x');
    // For .mp4 the output is fragmented: an empty movie box comes first, then fragments of 1000000
    // microseconds, which is one second.
    if (path.endsWith(".mp4"))
        args << "-movflags" << "empty_moov+default_base_moof" << "-frag_duration" << "1000000";
    if (!ffmpeg(args << path))
        return false;
    // Read back: the first sound track is the default and states its rate and channels,
    // yet has no packet; the second has them all.
    const QJsonArray streams = probe(path).value("streams").toArray();
    // Three streams are expected: the picture, then the two sound tracks.
    if (streams.size() != 3)
        return false;
    const QJsonObject first = streams[1].toObject();
    // "a:1" selects the second sound track, the one that carries the tone.
    const std::vector<PacketPlace> sound = packetPlaces(path, "a:1");
    return first.value("sample_rate").toString() == "48000" && first.value("channels").toInt() == 2
        && first.value("disposition").toObject().value("default").toInt() == 1
        && streams[2].toObject().value("disposition").toObject().value("default").toInt() == 0
        && packetPlaces(path, "a:0").empty() && !sound.empty() && sound.front().pos > headBytes;
}

bool MediaFixtures::colourVideo(const QString& path, const QString& colour, double seconds,
                                const QString& audioBitRate)
{
    const QString t = secondsText(seconds);
    // audioBitRate is ffmpeg bit-rate text, for example "128k".
    return ffmpeg({"-f", "lavfi", "-i", "color=c=" + colour + ":size=320x240:rate=25:duration=" + t,
                   "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=" + t,
                   "-ac", "2", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                   "-c:a", "aac", "-b:a", audioBitRate, "-shortest", "-movflags", "+faststart", path});
}

bool MediaFixtures::redGreenBlue(const QString& path)
{
    // One second each of red, green and blue are joined into three seconds over a three-second
    // tone. -g 25 allows a key frame every 25 frames, one second at 25 a second.
    return ffmpeg({"-f", "lavfi", "-i", "color=c=red:size=320x240:rate=25:duration=1",
                   "-f", "lavfi", "-i", "color=c=green:size=320x240:rate=25:duration=1",
                   "-f", "lavfi", "-i", "color=c=blue:size=320x240:rate=25:duration=1",
                   "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=3",
                   "-filter_complex", "[0:v][1:v][2:v]concat=n=3:v=1:a=0[v]", "-map", "[v]", "-map", "3:a",
                   "-ac", "2", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                   "-g", "25", "-c:a", "aac", path});
}

bool MediaFixtures::longVideo(const QString& path, int minutes)
{
    // One minute is encoded once and repeated minutes times with the concat demuxer and stream
    // copy, so a long file costs only copying. The work folder and its files are removed when work
    // goes out of scope.
    QTemporaryDir work;
    if (!work.isValid() || minutes < 1)
        return false;
    const QString minute = work.filePath("minute.mp4");
    // -tune stillimage and -b:v 500k keep the 720p minute small, and -g 250 allows a key frame
    // every ten seconds at 25 frames a second.
    if (!ffmpeg({"-f", "lavfi", "-i", "testsrc=size=1280x720:rate=25:duration=60",
                 "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=60",
                 "-ac", "2", "-c:v", "libx264", "-preset", "ultrafast", "-tune", "stillimage",
                 "-pix_fmt", "yuv420p", "-g", "250", "-b:v", "500k", "-c:a", "aac", "-b:a", "128k",
                 "-shortest", minute}))
        return false;
    // The concat demuxer resolves the relative name 'minute.mp4' against the list's own folder.
    // -safe 0 lets it accept the list.
    QByteArray list;
    for (int i = 0; i < minutes; ++i)
        list += "file 'minute.mp4'\n";
    const QString listPath = work.filePath("list.txt");
    return TestFiles::write(listPath, list)
        && ffmpeg({"-f", "concat", "-safe", "0", "-i", listPath, "-c", "copy", "-movflags", "+faststart", path});
}

// Returns an empty object when ffprobe exits with a nonzero code or takes more than a minute.
// Otherwise it returns the parsed JSON with its "format" and "streams" members.
QJsonObject MediaFixtures::probe(const QString& path)
{
    QProcess process;
    process.start("ffprobe", {"-v", "error", "-print_format", "json", "-show_format", "-show_streams", path});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QJsonObject();
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

// Gives the byte just past packet number packet of the first sound track; pos 1000 and size 200
// give 1200. It gives -1 for an index out of range or a packet whose pos or size is negative.
qint64 MediaFixtures::audioPacketEnd(const QString& path, int packet)
{
    const std::vector<PacketPlace> places = packetPlaces(path, "a:0");
    if (packet < 0 || size_t(packet) >= places.size())
        return -1;
    const PacketPlace& place = places[size_t(packet)];
    return place.size >= 0 && place.pos >= 0 ? place.pos + place.size : -1;
}

// streams is an ffprobe stream specifier, such as "a:0" or "a:1". The result is empty when ffprobe
// fails or times out.
std::vector<MediaFixtures::PacketPlace> MediaFixtures::packetPlaces(const QString& path, const QString& streams)
{
    QProcess process;
    process.start("ffprobe", {"-v", "error", "-select_streams", streams, "-show_entries", "packet=pos,size", "-of",
                              "compact", path});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    // One line "packet|size=...|pos=..." for each packet, side data lines between them.
    std::vector<PacketPlace> places;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        if (!line.startsWith("packet|"))
            continue;
        PacketPlace place;
        // Fields are matched by name, so their order does not matter. A field that is absent
        // leaves that member as PacketPlace sets it.
        for (const QByteArray& field : line.split('|')) {
            if (field.startsWith("size="))
                place.size = field.mid(5).toLongLong();
            else if (field.startsWith("pos="))
                place.pos = field.mid(4).toLongLong();
        }
        places.push_back(place);
    }
    return places;
}

// Builds the 44-byte PCM WAV header followed by data. The RIFF size counts the 36 header bytes
// after it plus the data. For 2 channels of 16 bits at 44100 Hz, block align is 4 and byte rate is
// 176400. format is written as given, and 1 is plain PCM.
QByteArray MediaFixtures::wav(int format, int channels, int sampleRate, int bitsPerSample, const QByteArray& data)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    const quint16 blockAlign = quint16(channels * bitsPerSample / 8);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + data.size());
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(format) << quint16(channels) << quint32(sampleRate)
        << quint32(quint32(sampleRate) * blockAlign) << blockAlign << quint16(bitsPerSample);
    out.writeRawData("data", 4);
    out << quint32(data.size());
    out.writeRawData(data.constData(), data.size());
    return bytes;
}

QByteArray MediaFixtures::wavWithHalfFrame()
{
    // Two channels of 16 bits take 4 bytes a frame, so this is 11264 whole frames plus 2 bytes,
    // half of a frame, with every byte 9.
    return wav(1, 2, 44100, 16, QByteArray(11264 * 4 + 2, 9));
}

bool MediaFixtures::toneWithBadPackets(const QString& path)
{
    // Three seconds of tone. The codec follows path's extension, and the search for "mdat" only
    // finds something in an MP4-family file.
    if (!toneAudio(path, 3.0))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const QByteArray whole = file.readAll();
    const int data = whole.indexOf("mdat");
    if (data < 0)
        return false;
    // The seek is needed because readAll left the position at the end. 400 bytes of 0x5A go
    // halfway between "mdat" and the end of the file; for example, a 10000-byte file with "mdat"
    // at 40 is written from 5020.
    return file.seek(data + (whole.size() - data) / 2) && file.write(QByteArray(400, 0x5A)) == 400;
}

bool MediaFixtures::hugePictureFlv(const QString& path)
{
    // no_metadata keeps the onMetaData script tag out, so the tags are the sound and picture ones.
    if (!ffmpeg({"-f", "lavfi", "-i", "testsrc=size=256x256:rate=25:duration=4",
                 "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050:duration=4",
                 "-c:v", "flv1", "-q:v", "2", "-c:a", "libmp3lame", "-ac", "1", "-b:a", "32k",
                 "-flvflags", "no_metadata", path}))
        return false;
    QByteArray bytes = TestFiles::read(path);
    // Each picture header of a 256x256 FLV1 picture holds its width and height as two
    // 16-bit fields, 33 bits after the start of the picture.
    auto setBits = [&bytes](qint64 bit, int count, quint32 value) {
        // Bits count from the top of byte 0, and value's low count bits are written most
        // significant first. For example, bit 33 is mask 0x40 in byte 4.
        for (int i = 0; i < count; ++i, ++bit) {
            const char mask = char(0x80 >> (bit % 8));
            char& byte = bytes.data()[bit / 8];
            byte = ((value >> (count - 1 - i)) & 1) ? char(byte | mask) : char(byte & ~mask);
        }
    };
    int pictures = 0;
    // FLV: a 9-byte header and the 4-byte size of the tag before, then tags of 11 header
    // bytes, the payload and the 4-byte tag size; a video payload starts with one byte of
    // frame kind and codec.
    for (int tag = 13; tag + 12 < bytes.size();) {
        // The payload size is the three big-endian bytes after the tag type.
        const int size = (uchar(bytes.at(tag + 1)) << 16) | (uchar(bytes.at(tag + 2)) << 8) | uchar(bytes.at(tag + 3));
        // Type 9 marks a video tag. A tag cut short by the end of the file is left alone.
        if (bytes.at(tag) == 9 && tag + 11 + size <= bytes.size()) {
            // The picture starts at tag + 12, after the 11 header bytes and the byte of frame kind
            // and codec. Both width and height then become 16000.
            const qint64 picture = qint64(tag + 12) * 8;
            setBits(picture + 33, 16, 16000);
            setBits(picture + 49, 16, 16000);
            ++pictures;
        }
        // The next tag follows the header, the payload and the 4-byte size of the tag before.
        tag += 11 + size + 4;
    }
    // False when no video tag was found, so a file left unchanged is not reported as made.
    return pictures > 0 && TestFiles::write(path, bytes);
}

QJsonObject MediaFixtures::audioStream(const QJsonObject& probed)
{
    // Returns the first stream whose codec_type is audio, or an empty object when there is none.
    for (const QJsonValue& stream : probed.value("streams").toArray()) {
        if (stream.toObject().value("codec_type").toString() == "audio")
            return stream.toObject();
    }
    return QJsonObject();
}

double MediaFixtures::duration(const QJsonObject& probed)
{
    // ffprobe gives the duration as text, and a missing value reads as 0.
    return probed.value("format").toObject().value("duration").toString().toDouble();
}

double MediaFixtures::playedSeconds(const QJsonObject& stream)
{
    // Start time is taken off: duration 3.05 with start_time 0.05 gives 3.0.
    return stream.value("duration").toString().toDouble() - stream.value("start_time").toString().toDouble();
}

QByteArray MediaFixtures::decodeSound(const QString& path)
{
    QProcess process;
    // Only raw PCM goes to stdout: 16-bit little-endian, two channels at 44100 Hz, the layout
    // toneSeconds reads. Diagnostics are discarded.
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start("ffmpeg", {"-nostdin", "-loglevel", "error", "-i", path, "-vn", "-f", "s16le", "-ac", "2", "-ar",
                             "44100", "-"});
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QByteArray();
    return process.readAllStandardOutput();
}

MediaFixtures::ToneSeconds MediaFixtures::toneSeconds(const QByteArray& sound)
{
    // Expects decodeSound's layout of 4 bytes a frame with the left sample first, and measures
    // only the left channel.
    const int rate = 44100;
    const auto* frames = reinterpret_cast<const qint16*>(sound.constData());
    const qint64 count = sound.size() / 4;
    qint64 first = 0;
    // Skips leading silence up to the first frame whose left sample reaches 300 in size.
    while (first < count && std::abs(frames[2 * first]) < 300)
        ++first;
    ToneSeconds tone;
    // Starts a tenth of a second (4410 frames) after the onset, then takes whole one-second
    // windows of 44100 frames. A final partial second is dropped.
    for (qint64 from = first + rate / 10; from + rate <= count; from += rate) {
        int crossings = 0;
        double squares = 0;
        for (qint64 i = from; i < from + rate; ++i) {
            const qint16 sample = frames[2 * i];
            squares += double(sample) * sample;
            // A sign change counts as a crossing, and a sine crosses zero twice a cycle, so 880
            // crossings in one second read as 440 Hz.
            crossings += i > from && (frames[2 * (i - 1)] < 0) != (sample < 0);
        }
        const double hz = crossings / 2.0;
        // The window's root mean square, on the scale of 16-bit samples.
        const double loudness = std::sqrt(squares / rate);
        // tone.seconds is 0 only for the first window, which sets lowest, highest and quietest
        // directly. Each later window widens them.
        tone.lowestHz = tone.seconds ? std::min(tone.lowestHz, hz) : hz;
        tone.highestHz = tone.seconds ? std::max(tone.highestHz, hz) : hz;
        tone.quietest = tone.seconds ? std::min(tone.quietest, loudness) : loudness;
        ++tone.seconds;
    }
    return tone;
}
