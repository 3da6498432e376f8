#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <vector>

// Media made at test time with the ffmpeg command-line tool, and checked with ffprobe.
class MediaFixtures
{
public:
    // Runs ffmpeg with the given arguments (after "-y -loglevel error"); true on success.
    static bool ffmpeg(const QStringList& args);

    // A 440 Hz tone with a moving test picture (320x240), H.264/AAC in MP4.
    static bool toneVideoMp4(const QString& path, double seconds = 3.0);
    // The same at the picture size given ("640x360"), with the index behind the media
    // data, as cameras and many encoders write it.
    static bool indexLastMp4(const QString& path, double seconds, const QString& size);
    // The same as FLV (FLV1 video, MP3 audio at 22.05 kHz).
    static bool toneVideoFlv(const QString& path, double seconds = 3.0);
    // The tone only, in the format the file name's extension names (".m4a", ".mp3", ".wav").
    static bool toneAudio(const QString& path, double seconds = 3.0, int sampleRate = 44100, int channels = 2);
    // A test picture without sound, H.264 in MP4.
    static bool pictureOnly(const QString& path, double seconds = 3.0);
    // A 440 Hz stereo tone at sampleRate with a moving 160x120 picture, in the container
    // the file name's extension names, made by the ffmpeg encoders videoCodec and
    // audioCodec (an empty audioCodec: no sound).
    static bool clip(const QString& path, const QString& videoCodec, const QString& audioCodec, double seconds,
                     int sampleRate = 44100);
    // Two sound tracks with a small moving picture (64x48), H.264/AAC in the container the
    // file name's extension names (".mkv", ".mp4"): first a 10-second commentary (880 Hz,
    // 16 kHz stereo, at the higher bit rate) marked as not the default, then the default
    // track (440 Hz, 8 kHz mono) for the whole length.
    static bool commentaryFirst(const QString& path, double seconds = 60.0);
    // MPEG-TS with a moving picture (64x48) and two MP2 sound tracks, as broadcast
    // recordings often have: the first one (880 Hz, 48 kHz stereo at 192 kbit/s) begins
    // firstStarts seconds in, and carries no packets at all when that is the whole
    // length; the second (440 Hz, 22.05 kHz mono at 64 kbit/s) runs all through.
    static bool lateFirstPid(const QString& path, double seconds, double firstStarts);
    // Two sound tracks with a small moving picture (64x48), H.264/AAC in the container the
    // file name's extension names (".mkv"; ".mp4" is written in fragments, as for
    // streaming, since a plain MP4 leaves out a track without samples): first the default
    // track, whose rate and channels (48 kHz stereo) the container states but which carries
    // no packets at all, then a 660 Hz tone (44.1 kHz mono) for the whole length, not marked
    // as the default. headBytes of comment in the file's head come before any packet, as
    // a large header does: a download's first part then holds none.
    static bool emptyDefaultTrack(const QString& path, double seconds, int headBytes = 0);
    // One colour all through (an ffmpeg colour name such as "green"), with a tone at
    // audioBitRate, H.264/AAC in MP4 with its index first, so that its start can be decoded.
    static bool colourVideo(const QString& path, const QString& colour, double seconds,
                            const QString& audioBitRate = "192k");
    // One second each of red, green and blue, with a tone, H.264/AAC in MP4.
    static bool redGreenBlue(const QString& path);
    // The colourful test picture at 1280x720, 25 pictures a second, with a tone, H.264/AAC
    // in MP4 with its index first, minutes long. One minute is encoded and repeated without
    // encoding again, so that even hours take seconds to make.
    static bool longVideo(const QString& path, int minutes);

    // The bytes of a WAV file holding data as it stands: format 1 is integer PCM, 3 IEEE
    // float. The header says what it is told, sensible or not.
    static QByteArray wav(int format, int channels, int sampleRate, int bitsPerSample, const QByteArray& data);
    // The bytes of values as they lie in memory, repeat times over: sample data for wav().
    template <typename T>
    static QByteArray samples(const std::vector<T>& values, int repeat = 1)
    {
        QByteArray bytes;
        for (int i = 0; i < repeat; ++i)
            bytes.append(reinterpret_cast<const char*>(values.data()), int(values.size() * sizeof(T)));
        return bytes;
    }
    // A 44.1 kHz 16-bit stereo WAV whose data ends in half a sample frame, after 11264
    // whole ones: its last packet can't be decoded.
    static QByteArray wavWithHalfFrame();
    // A 3-second tone (AAC stereo in M4A) with some bytes in the middle of its data
    // overwritten, so that a few packets no longer decode.
    static bool toneWithBadPackets(const QString& path);
    // A tone with a moving picture (FLV1 video, MP3 audio, no metadata) whose every picture
    // says it is 16000x16000 pixels; only decoding tells its size.
    static bool hugePictureFlv(const QString& path);

    // ffprobe's -show_format -show_streams answer as JSON; empty on failure.
    static QJsonObject probe(const QString& path);
    // Where the audio packet of that number (from 0) ends in the file, by ffprobe; -1 when
    // there is no such packet.
    static qint64 audioPacketEnd(const QString& path, int packet);
    // Where each packet of the streams that an ffprobe stream specifier selects ("a:1")
    // begins in the file, and its size (-1 when ffprobe does not tell), in the order read.
    struct PacketPlace
    {
        qint64 pos = -1;
        qint64 size = -1;
    };
    static std::vector<PacketPlace> packetPlaces(const QString& path, const QString& streams);
    // From probe(): the first audio stream, and the container's length in seconds.
    static QJsonObject audioStream(const QJsonObject& probed);
    static double duration(const QJsonObject& probed);
    // The length of an audio stream from probe() as a player plays it: ffprobe's duration
    // counts the encoder's delay as well.
    static double playedSeconds(const QJsonObject& stream);

    // The file's sound decoded by the ffmpeg tool as 16-bit stereo at 44.1 kHz; empty on
    // failure.
    static QByteArray decodeSound(const QString& path);

    // What whole seconds of a tone sound like (16-bit stereo at 44.1 kHz), counted from a
    // tenth of a second after the first sample louder than silence: how many there are,
    // the lowest and highest frequency of the left channel among them (by its zero
    // crossings) and the lowest loudness (root mean square).
    struct ToneSeconds
    {
        int seconds = 0;
        double lowestHz = 0;
        double highestHz = 0;
        double quietest = 0;
    };
    static ToneSeconds toneSeconds(const QByteArray& sound);
};
