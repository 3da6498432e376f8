// Times FFMpegConvert::convert at 192 kbit/s against the ffmpeg tool doing the same job
// on the same long source, in the same run, and checks both results with ffprobe.
//
//     bench_convert [repetitions] [seconds of source]
#include "bench/median.h"
#include "bench/runtool.h"
#include "engine/ffmpegconvert.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <vector>

namespace {

bool ffmpeg(const QStringList& args)
{
    return runTool("ffmpeg", QStringList{"-nostdin", "-y", "-loglevel", "error"} + args);
}

struct Probe {
    QString format;
    double seconds = 0;
    int bitRate = 0;
};

Probe probe(const QString& path)
{
    QByteArray json;
    Probe result;
    if (!runTool("ffprobe", {"-v", "error", "-print_format", "json", "-show_format", "-show_streams", path}, &json))
        return result;
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    const QJsonObject stream = root["streams"].toArray().first().toObject();
    result.format = root["format"].toObject()["format_name"].toString();
    // The played length: ffprobe's duration counts the encoder's delay as well.
    result.seconds = stream["duration"].toString().toDouble() - stream["start_time"].toString().toDouble();
    result.bitRate = stream["bit_rate"].toString().toInt();
    return result;
}

struct Timing {
    std::vector<double> wall;
    std::vector<double> cpu;
};

double cpuSeconds(int who)
{
    rusage usage;
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs job once, adding its wall-clock time and the processor time of who (this process
// or its finished children) to timing.
bool timeOnce(const char* name, int run, int who, Timing* timing, const std::function<bool()>& job)
{
    const double cpuBefore = cpuSeconds(who);
    QElapsedTimer timer;
    timer.start();
    if (!job()) {
        std::printf("%s: run %d failed\n", name, run);
        return false;
    }
    timing->wall.push_back(timer.nsecsElapsed() / 1e9);
    timing->cpu.push_back(cpuSeconds(who) - cpuBefore);
    std::printf("%s: run %d %.3f s (processor %.3f s)\n", name, run, timing->wall.back(), timing->cpu.back());
    std::fflush(stdout);
    return true;
}

bool report(const char* name, const QString& path, double sourceSeconds)
{
    const Probe p = probe(path);
    const bool good = p.format == "mp3" && p.bitRate == 192000 && qAbs(p.seconds - sourceSeconds) < 0.06;
    std::printf("%s: %s, %d bit/s, %.3f s played (source %.3f s) %s\n", name, qPrintable(p.format), p.bitRate,
                p.seconds, sourceSeconds, good ? "ok" : "WRONG");
    return good;
}

} // namespace

int main(int argc, char** argv)
{
    // The program's log and private files go into a scratch folder, not the user's own.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 1;
    qputenv("XDG_DATA_HOME", QFile::encodeName(scratch.filePath("data")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(scratch.filePath("cache")));
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int repetitions = args.size() > 1 ? std::max(1, args[1].toInt()) : 3;
    const int seconds = args.size() > 2 ? std::max(1, args[2].toInt()) : 600;

    const QString source = scratch.filePath("source.mp4");
    std::printf("making %d s of AAC stereo 44.1 kHz in MP4...\n", seconds);
    std::fflush(stdout);
    if (!ffmpeg({"-f", "lavfi", "-i", QString("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds),
                 "-ac", "2", "-c:a", "aac", "-b:a", "128k", source})) {
        std::printf("could not make the source\n");
        return 1;
    }
    const double sourceSeconds = probe(source).seconds;

    FFMpegConvert::create();
    const QString ours = scratch.filePath("ours.mp3");
    const QString theirs = scratch.filePath("ffmpeg.mp3");
    Timing oursTiming;
    Timing theirsTiming;
    bool ran = true;
    // Taking turns spreads the machine's other load over both; each goes first in every
    // other run.
    const auto oursOnce = [&](int run) {
        // A result never replaces a file: each run writes the same name afresh.
        QFile::remove(ours);
        return timeOnce("ours", run, RUSAGE_SELF, &oursTiming,
                        [&] { return FFMpegConvert::instance()->convert(source, ours, 2); });
    };
    const auto theirsOnce = [&](int run) {
        return timeOnce("ffmpeg", run, RUSAGE_CHILDREN, &theirsTiming, [&] {
            return ffmpeg({"-i", source, "-vn", "-c:a", "libmp3lame", "-b:a", "192k", theirs});
        });
    };
    for (int run = 1; ran && run <= repetitions; ++run)
        ran = run % 2 ? oursOnce(run) && theirsOnce(run) : theirsOnce(run) && oursOnce(run);
    FFMpegConvert::destroy();
    if (!ran)
        return 1;

    std::printf("wall: ours %s, ffmpeg %s, ratio of the medians %.3f\n", medianAndSpread(oursTiming.wall, "s").c_str(),
                medianAndSpread(theirsTiming.wall, "s").c_str(), median(oursTiming.wall) / median(theirsTiming.wall));
    std::printf("processor: ours %s, ffmpeg %s, ratio of the medians %.3f\n",
                medianAndSpread(oursTiming.cpu, "s").c_str(), medianAndSpread(theirsTiming.cpu, "s").c_str(),
                median(oursTiming.cpu) / median(theirsTiming.cpu));
    const bool oursGood = report("ours", ours, sourceSeconds);
    const bool theirsGood = report("ffmpeg", theirs, sourceSeconds);
    return oursGood && theirsGood ? 0 : 1;
}
