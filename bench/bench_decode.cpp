// Decoding speed and memory of the player engine against the ffmpeg tool.
//
// Makes a 10-minute MP3 with the ffmpeg tool, then times, in turns (each goes first in
// every other run), the median and spread of
//   - the engine: play under SDL's dummy driver until the whole track is in its buffer;
//   - the tool:   ffmpeg -i x.mp3 -f s16le -y /dev/null (its process start included)
// and prints the ratio of the medians, and the engine's peak memory (VmHWM) against the
// PCM size.
// Targets: at most 1.3 times the tool's time; at most the PCM size plus 20 MB.
//
//     bench_decode [runs, default 5]

#include "bench/median.h"
#include "player/ffmpegplay.h"
#include "tests/support/peakmemory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

bool runFFmpeg(const QStringList& args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start("ffmpeg", QStringList{"-nostdin", "-loglevel", "error"} + args);
    return process.waitForFinished(600000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

double mb(qint64 bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
}

} // namespace

int main(int argc, char* argv[])
{
    // The log and the temporary files stay out of the user's folders.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 1;
    qputenv("XDG_DATA_HOME", scratch.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER"))
        qputenv("SDL_AUDIODRIVER", "dummy");
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    const QString mp3 = scratch.filePath("ten-minutes.mp3");
    std::printf("making a 10-minute MP3...\n");
    if (!runFFmpeg({"-y", "-f", "lavfi", "-i", "anoisesrc=duration=600:color=pink:sample_rate=44100:amplitude=0.3",
                    "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k", mp3})) {
        std::fprintf(stderr, "could not make the MP3 with ffmpeg\n");
        return 1;
    }

    FFMpegPlay::init();
    FFMpegPlay* engine = FFMpegPlay::instance();
    const qint64 baseline = PeakMemory::peak();

    std::vector<double> engineMs, toolMs;
    qint64 pcmBytes = 0;
    // Plays the whole track into the buffer; false on an engine error.
    const auto engineOnce = [&] {
        QElapsedTimer clock;
        clock.start();
        engine->play(mp3, false);
        while (!engine->decodeFinished && !engine->hasError())
            QThread::msleep(2);
        engineMs.push_back(clock.nsecsElapsed() / 1e6);
        if (engine->hasError()) {
            std::fprintf(stderr, "engine error: %s\n", qPrintable(engine->error()));
            return false;
        }
        pcmBytes = engine->decodedMs * engine->bytesPerSecond / 1000;
        engine->stop();
        return true;
    };
    const auto toolOnce = [&] {
        QElapsedTimer clock;
        clock.start();
        if (!runFFmpeg({"-i", mp3, "-f", "s16le", "-y", "/dev/null"})) {
            std::fprintf(stderr, "ffmpeg failed\n");
            return false;
        }
        toolMs.push_back(clock.nsecsElapsed() / 1e6);
        return true;
    };
    for (int i = 0; i < runs; ++i) {
        const bool ran = i % 2 ? toolOnce() && engineOnce() : engineOnce() && toolOnce();
        if (!ran)
            return 1;
        std::printf("run %d: engine %.0f ms, ffmpeg %.0f ms\n", i + 1, engineMs.back(), toolMs.back());
        std::fflush(stdout);
    }
    const qint64 peak = PeakMemory::peak();

    std::printf("engine (play until decoded): %s\n", medianAndSpread(engineMs, "ms", 0).c_str());
    std::printf("ffmpeg -f s16le /dev/null:   %s\n", medianAndSpread(toolMs, "ms", 0).c_str());
    std::printf("ratio of the medians: %.2f (target at most 1.30)\n", median(engineMs) / median(toolMs));
    std::printf("PCM: %.1f MB; peak memory: %.1f MB, %.1f MB of it before playing\n", mb(pcmBytes), mb(peak),
                mb(baseline));
    std::printf("peak - PCM: %.1f MB; peak - PCM - before playing: %.1f MB (target at most 20 MB)\n",
                mb(peak - pcmBytes), mb(peak - pcmBytes - baseline));

    FFMpegPlay::destroy();
    return 0;
}
