#include "tests/support/mediafixtures.h"

#include <QJsonDocument>
#include <QProcess>

namespace {

QString secondsText(double seconds)
{
    return QString::number(seconds, 'f', 3);
}

} // namespace

bool MediaFixtures::ffmpeg(const QStringList& args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start("ffmpeg", QStringList{"-nostdin", "-y", "-loglevel", "error"} + args);
    if (!process.waitForFinished(120000))
        return false;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool MediaFixtures::toneVideoMp4(const QString& path, double seconds)
{
    const QString t = secondsText(seconds);
    return ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=" + t,
                   "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=" + t,
                   "-ac", "2", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                   "-c:a", "aac", "-b:a", "128k", "-shortest", "-movflags", "+faststart", path});
}

bool MediaFixtures::toneVideoFlv(const QString& path, double seconds)
{
    const QString t = secondsText(seconds);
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

bool MediaFixtures::colourVideo(const QString& path, const QString& colour, double seconds)
{
    const QString t = secondsText(seconds);
    return ffmpeg({"-f", "lavfi", "-i", "color=c=" + colour + ":size=320x240:rate=25:duration=" + t,
                   "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=" + t,
                   "-ac", "2", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                   "-c:a", "aac", "-b:a", "192k", "-shortest", "-movflags", "+faststart", path});
}

bool MediaFixtures::redGreenBlue(const QString& path)
{
    return ffmpeg({"-f", "lavfi", "-i", "color=c=red:size=320x240:rate=25:duration=1",
                   "-f", "lavfi", "-i", "color=c=green:size=320x240:rate=25:duration=1",
                   "-f", "lavfi", "-i", "color=c=blue:size=320x240:rate=25:duration=1",
                   "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=3",
                   "-filter_complex", "[0:v][1:v][2:v]concat=n=3:v=1:a=0[v]", "-map", "[v]", "-map", "3:a",
                   "-ac", "2", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                   "-g", "25", "-c:a", "aac", path});
}

QJsonObject MediaFixtures::probe(const QString& path)
{
    QProcess process;
    process.start("ffprobe", {"-v", "error", "-print_format", "json", "-show_format", "-show_streams", path});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QJsonObject();
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}
