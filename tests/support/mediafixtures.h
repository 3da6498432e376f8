#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// Media made at test time with the ffmpeg command-line tool, and checked with ffprobe.
class MediaFixtures
{
public:
    // Runs ffmpeg with the given arguments (after "-y -loglevel error"); true on success.
    static bool ffmpeg(const QStringList& args);

    // A 440 Hz tone with a moving test picture (320x240), H.264/AAC in MP4.
    static bool toneVideoMp4(const QString& path, double seconds = 3.0);
    // The same as FLV (FLV1 video, MP3 audio at 22.05 kHz).
    static bool toneVideoFlv(const QString& path, double seconds = 3.0);
    // The tone only, in the format the file name's extension names (".m4a", ".mp3", ".wav").
    static bool toneAudio(const QString& path, double seconds = 3.0, int sampleRate = 44100, int channels = 2);
    // A test picture without sound, H.264 in MP4.
    static bool pictureOnly(const QString& path, double seconds = 3.0);
    // One colour all through (an ffmpeg colour name such as "green"), with a tone at
    // 192 kbit/s, H.264/AAC in MP4 with its index first, so that its start can be decoded.
    static bool colourVideo(const QString& path, const QString& colour, double seconds);
    // One second each of red, green and blue, with a tone, H.264/AAC in MP4.
    static bool redGreenBlue(const QString& path);

    // The bytes of a WAV file holding data as it stands: format 1 is integer PCM, 3 IEEE
    // float. The header says what it is told, sensible or not.
    static QByteArray wav(int format, int channels, int sampleRate, int bitsPerSample, const QByteArray& data);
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
};
