// Decoding speed and memory of the player engine against the ffmpeg tool.
//
// Makes a 10-minute MP3 with the ffmpeg tool, then times (best of three runs each)
//   - the engine: play under SDL's dummy driver until the whole track is in its buffer;
//   - the tool:   ffmpeg -i x.mp3 -f s16le -y /dev/null
// and prints the ratio, and the engine's peak memory (VmHWM) against the PCM size.
// Targets: at most 1.3 times the tool's time; at most the PCM size plus 20 MB.

#include "player/ffmpegplay.h"
#include "tests/support/peakmemory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>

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

    const int runs = 3;
    qint64 best = -1;
    qint64 pcmBytes = 0;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        engine->play(mp3, false);
        while (!engine->decodeFinished && !engine->hasError())
            QThread::msleep(2);
        const qint64 elapsed = clock.elapsed();
        if (engine->hasError()) {
            std::fprintf(stderr, "engine error: %s\n", qPrintable(engine->error()));
            return 1;
        }
        pcmBytes = engine->decodedMs * engine->bytesPerSecond / 1000;
        engine->stop();
        best = best < 0 ? elapsed : std::min(best, elapsed);
    }
    const qint64 peak = PeakMemory::peak();

    qint64 bestTool = -1;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        if (!runFFmpeg({"-i", mp3, "-f", "s16le", "-y", "/dev/null"})) {
            std::fprintf(stderr, "ffmpeg failed\n");
            return 1;
        }
        const qint64 elapsed = clock.elapsed();
        bestTool = bestTool < 0 ? elapsed : std::min(bestTool, elapsed);
    }

    std::printf("engine (play until decoded): %lld ms\n", static_cast<long long>(best));
    std::printf("ffmpeg -f s16le /dev/null:   %lld ms\n", static_cast<long long>(bestTool));
    std::printf("ratio: %.2f (target at most 1.30)\n", double(best) / double(std::max<qint64>(bestTool, 1)));
    // Before playing, the process already holds the libraries (Qt, FFmpeg, SDL).
    std::printf("PCM: %.1f MB; peak memory: %.1f MB, %.1f MB of it before playing\n", mb(pcmBytes), mb(peak),
                mb(baseline));
    std::printf("peak - PCM: %.1f MB; peak - PCM - before playing: %.1f MB (target at most 20 MB)\n",
                mb(peak - pcmBytes), mb(peak - pcmBytes - baseline));

    FFMpegPlay::destroy();
    return 0;
}
