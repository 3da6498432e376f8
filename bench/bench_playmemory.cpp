// The player engine's own memory while it plays a long track, and a song.
//
// Makes a 3.5-hour and a 4-minute 44.1 kHz stereo MP3 with the ffmpeg tool (kept beside
// this program for the next run), then for each, in turns, over several rounds:
//   - the engine: plays the track under SDL's dummy driver until all of it is decoded,
//     then seeks to a minute before its end and plays on there for a second;
//   - the anonymous peer: decodes the track with the same decoder into one zero-filled
//     allocation the size of its whole sound, as a player holding it in memory would;
//   - the tool: ffmpeg -i x.mp3 -f s16le -y /dev/null.
// Each one's highest anonymous resident memory (RssAnon, sampled every 20 ms; the
// system's reclaimable file pages don't count) is printed, with the median and spread of
// the rounds and the ratios. Target: the engine under 250 MB for the long track.
//
//     bench_playmemory [rounds, default 3]

#include "bench/median.h"
#include "engine/audiodecoder.h"
#include "player/ffmpegplay.h"
#include "tests/support/mediafixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// A value of /proc/<pid>/status in bytes ("RssAnon", "RssFile"); -1 when it can't be read.
qint64 statusBytes(const QString& pid, const QByteArray& key)
{
    QFile status("/proc/" + pid + "/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key + ":"))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

double mb(double bytes)
{
    return bytes / (1024.0 * 1024.0);
}

// A track of the given minutes, made once: one minute of a tone, repeated without encoding
// it again.
QString toneTrack(int trackMinutes)
{
    const QString folder = QCoreApplication::applicationDirPath() + "/bench-media";
    const QString track = folder + QString("/tone-%1min.mp3").arg(trackMinutes);
    if (QFileInfo(track).size() > 0)
        return track;
    std::printf("making a %d-minute MP3...\n", trackMinutes);
    std::fflush(stdout);
    const QString minute = folder + "/tone-1min.mp3";
    const QString partial = track + ".part";
    if (!QDir().mkpath(folder)
        || (!QFile::exists(minute)
            && !MediaFixtures::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=60",
                                       "-ac", "2", "-c:a", "libmp3lame", "-b:a", "32k", minute}))
        || !MediaFixtures::ffmpeg({"-stream_loop", QString::number(trackMinutes - 1), "-i", minute, "-c", "copy",
                                   "-f", "mp3", partial})
        || !QFile::rename(partial, track))
        return QString();
    return track;
}

struct Sample
{
    qint64 anon = 0;
    qint64 file = 0;
    void take(const QString& pid)
    {
        anon = std::max(anon, statusBytes(pid, "RssAnon"));
        file = std::max(file, statusBytes(pid, "RssFile"));
    }
};

// Waits up to ms for done, sampling this process's memory every 20 ms.
bool waitSampling(Sample& sample, qint64 ms, const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        sample.take("self");
        if (done())
            return true;
        if (clock.elapsed() > ms)
            return false;
        QThread::msleep(20);
    }
}

// The engine plays the track; false on an error or when its end does not play.
bool playEngine(const QString& track, Sample& sample, double& decodeSeconds)
{
    FFMpegPlay* engine = FFMpegPlay::instance();
    QElapsedTimer clock;
    clock.start();
    engine->play(track, false);
    if (!waitSampling(sample, 600000, [&] { return engine->decodeFinished || engine->hasError(); })
        || engine->hasError()) {
        std::fprintf(stderr, "engine: %s\n", qPrintable(engine->error()));
        engine->stop();
        return false;
    }
    decodeSeconds = clock.elapsed() / 1000.0;
    const qint64 target = engine->durationMs - 60000;
    engine->seek(target);
    const bool played = waitSampling(sample, 10000, [&] { return engine->currentMs > target + 1000; });
    bool sound = false;
    {
        QMutexLocker lock(&FFMpegPlay::audioMutex);
        const qint64 at = FFMpegPlay::playPosition;
        for (qint64 i = at; FFMpegPlay::pcmBuffer && i < std::min(at + 4096, FFMpegPlay::pcmStored); ++i)
            sound = sound || FFMpegPlay::pcmBuffer[i] != 0;
    }
    const qint64 duration = engine->durationMs;
    engine->stop();
    if (!played || !sound) {
        std::fprintf(stderr, "engine: the end of the track (%lld ms long) did not play\n",
                     static_cast<long long>(duration));
        return false;
    }
    return true;
}

// The track decoded into one anonymous allocation of its whole sound.
bool decodeToMemory(const QString& track, Sample& sample)
{
    AudioDecoder decoder;
    if (decoder.open(QFile::encodeName(track)) != AudioDecoder::Opened::Ok
        || !decoder.setOutput(AV_SAMPLE_FMT_S16, 2, decoder.sampleRate()))
        return false;
    const qint64 size = qint64(decoder.sampleRate()) * 4 * (decoder.durationUs() / 1000000) + 192008;
    auto* buffer = static_cast<quint8*>(std::calloc(size_t(size), 1));
    if (!buffer)
        return false;
    qint64 written = 0;
    const AudioDecoder::Sink sink = [&](const uint8_t* const* planes, int samples) {
        const qint64 bytes = std::min<qint64>(qint64(samples) * 4, size - written);
        std::memcpy(buffer + written, planes[0], size_t(bytes));
        written += bytes;
        return true;
    };
    AudioDecoder::Step step;
    int steps = 0;
    while ((step = decoder.step(sink)) == AudioDecoder::Step::Audio || step == AudioDecoder::Step::OtherPacket) {
        if (++steps % 2000 == 0)
            sample.take("self");
    }
    sample.take("self");
    std::free(buffer);
    return step == AudioDecoder::Step::End;
}

// The ffmpeg tool decodes the track to nowhere.
bool decodeWithTool(const QString& track, Sample& sample)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start("ffmpeg", {"-nostdin", "-loglevel", "error", "-i", track, "-f", "s16le", "-y", "/dev/null"});
    if (!process.waitForStarted())
        return false;
    const QString pid = QString::number(process.processId());
    while (!process.waitForFinished(20))
        sample.take(pid);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void report(const char* label, const std::vector<double>& values)
{
    std::printf("%-28s median %8.1f MB, from %8.1f to %8.1f MB\n", label, mb(median(values)),
                mb(*std::min_element(values.begin(), values.end())),
                mb(*std::max_element(values.begin(), values.end())));
}

} // namespace

int main(int argc, char* argv[])
{
    // The log and the temporary files stay out of the user's folders.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 1;
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "TMPDIR"}) {
        const QString folder = scratch.filePath(name);
        QDir().mkpath(folder);
        qputenv(name, folder.toLocal8Bit());
    }
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER"))
        qputenv("SDL_AUDIODRIVER", "dummy");
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QString(argv[1]).toInt()) : 3;

    FFMpegPlay::init();
    Sample before;
    before.take("self");
    std::printf("before playing: RssAnon %.1f MB, RssFile %.1f MB\n", mb(before.anon), mb(before.file));

    for (const int minutes : {210, 4}) {
        const QString track = toneTrack(minutes);
        if (track.isEmpty()) {
            std::fprintf(stderr, "could not make the track with ffmpeg\n");
            return 1;
        }
        std::vector<double> engineAnon, engineFile, anonPeer, tool, decodeTimes;
        for (int round = 0; round < rounds; ++round) {
            Sample engine, peer, ffmpeg;
            double seconds = 0;
            if (!playEngine(track, engine, seconds))
                return 1;
            if (!decodeToMemory(track, peer) || !decodeWithTool(track, ffmpeg)) {
                std::fprintf(stderr, "a peer could not decode the track\n");
                return 1;
            }
            std::printf("%d minutes, round %d: engine RssAnon %.1f MB (RssFile %.1f MB, decoded in %.1f s); "
                        "anonymous peer %.1f MB; ffmpeg %.1f MB\n",
                        minutes, round + 1, mb(engine.anon), mb(engine.file), seconds, mb(peer.anon),
                        mb(ffmpeg.anon));
            std::fflush(stdout);
            engineAnon.push_back(engine.anon);
            engineFile.push_back(engine.file);
            anonPeer.push_back(peer.anon);
            tool.push_back(ffmpeg.anon);
            decodeTimes.push_back(seconds);
        }

        std::printf("highest RssAnon while playing %d minutes of 44.1 kHz stereo:\n", minutes);
        report("engine", engineAnon);
        report("engine (RssFile)", engineFile);
        report("anonymous peer", anonPeer);
        report("ffmpeg tool", tool);
        std::printf("engine decoding time: median %.1f s\n", median(decodeTimes));
        std::printf("ratio engine / anonymous peer: %.3f; engine / ffmpeg tool: %.2f", median(engineAnon) / median(anonPeer),
                    median(engineAnon) / median(tool));
        if (minutes > 180)
            std::printf("; target under 250 MB: %s", median(engineAnon) < 250.0 * 1024 * 1024 ? "met" : "NOT met");
        std::printf("\n\n");
    }

    FFMpegPlay::destroy();
    return 0;
}
