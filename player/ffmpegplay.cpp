#include "player/ffmpegplay.h"

#include "engine/audiodecoder.h"
#include "engine/log.h"
#include "engine/singletoncheck.h"
#include "platform/apppaths.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <SDL/SDL.h>

extern "C" {
#include <libavutil/avutil.h>
}

#include <algorithm>
#include <cstring>
#include <stdexcept>

FFMpegPlay* FFMpegPlay::instancePtr = nullptr;
quint8* FFMpegPlay::pcmBuffer = nullptr;
qint64 FFMpegPlay::pcmBufferSize = 0;
qint64 FFMpegPlay::pcmStored = 0;
qint64 FFMpegPlay::playPosition = 0;
QMutex FFMpegPlay::audioMutex;

namespace {

// How close the demuxer may come to the known end of a growing file before it waits.
const qint64 growingFileReserve = 127999;

// The callback reads decoded sound through a mapping of the buffer's file, made anew
// when this much more is written (about a minute and a half of 44.1 kHz stereo) ...
const qint64 publishStep = 16 * 1024 * 1024;
// ... or when this many milliseconds have passed since the last one ...
const qint64 publishIntervalMs = 250;
// ... or at once while playback is within this many milliseconds of the mapping's end
// and the decoder has passed it, so that playback never waits behind a decoder that has
// the sound already.
const qint64 publishLeadMs = 1000;

int outputChannels(const AudioDecoder& decoder)
{
    return std::min(decoder.channelCount(), 2);
}

} // namespace

FFMpegPlay::FFMpegPlay(QObject* parent)
    : QThread(parent)
{
}

FFMpegPlay::~FFMpegPlay()
{
    stop();
    instancePtr = nullptr;
}

void FFMpegPlay::init()
{
    create();
    // SDL_Init succeeds without any audio device; only a driver name shows there is one.
    // Audio only: the player uses no SDL timer, and SDL's timer thread would wake every
    // millisecond for the program's whole life.
    char driver[32];
    if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_NOPARACHUTE) != 0
        || !SDL_AudioDriverName(driver, int(sizeof driver))) {
        qDebug() << "Could not initialize SDL - %s\n" << SDL_GetError();
        throw std::runtime_error("Could not initialize SDL");
    }
}

void FFMpegPlay::create()
{
    QUILLMOOR_CHECK(!instancePtr);
    instancePtr = new FFMpegPlay(nullptr);
}

FFMpegPlay* FFMpegPlay::instance()
{
    QUILLMOOR_CHECK(instancePtr);
    return instancePtr;
}

void FFMpegPlay::destroy()
{
    QUILLMOOR_CHECK(instancePtr);
    delete instancePtr;
    instancePtr = nullptr;
}

void FFMpegPlay::play(const QString& path, bool growing)
{
    stop();
    state = Opening;
    file = path;
    fileGrowing = growing;
    started = false;
    durationMs = 0;
    decodedMs = 0;
    currentMs = 0;
    decodeFinished = false;
    {
        QMutexLocker lock(&errorMutex);
        errorText.clear();
    }
    start(QThread::NormalPriority);
}

void FFMpegPlay::stop()
{
    started = false;
    stopRequest = true;
    state = Stopped;
    // Every wait and loop of the thread looks at stopRequest at least every 100 ms.
    wait();
    stopRequest = false;
    currentMs = 0;
    decodedMs = 0;
    releaseBuffer();
}

void FFMpegPlay::releaseBuffer()
{
    // The thread has ended and closed the audio device: nothing reads the buffer now.
    {
        QMutexLocker lock(&audioMutex);
        pcmBuffer = nullptr;
        playPosition = 0;
        pcmBufferSize = 0;
        pcmStored = 0;
    }
    pcm.close();
    publishedBytes = 0;
}

void FFMpegPlay::seek(qint64 ms)
{
    if (!started || ms < 0 || ms > durationMs || durationMs == 0)
        return;
    qDebug() << "SEEK TIME: " << ms;
    QMutexLocker lock(&audioMutex);
    const qint64 p = bytesPerSecond * ms / 1000;
    playPosition = p - p % 8;
    currentMs = ms;
}

void FFMpegPlay::setVolume(int value)
{
    QMutexLocker lock(&audioMutex);
    volume = value;
}

QString FFMpegPlay::fileName() const
{
    return file;
}

bool FFMpegPlay::hasError() const
{
    QMutexLocker lock(&errorMutex);
    return !errorText.isEmpty();
}

QString FFMpegPlay::error() const
{
    QMutexLocker lock(&errorMutex);
    return errorText;
}

void FFMpegPlay::setError(const QString& text)
{
    {
        QMutexLocker lock(&errorMutex);
        errorText = text;
    }
    Log() << "FFMpegPlay Error:" << text;
}

bool FFMpegPlay::isAtEnd() const
{
    QMutexLocker lock(&audioMutex);
    return playPosition != 0 && playPosition >= pcmBufferSize - 4095;
}

std::string FFMpegPlay::localFileName() const
{
    return QFile::encodeName(QDir::fromNativeSeparators(file)).toStdString();
}

qint64 FFMpegPlay::bufferSeconds(qint64 durationUs, qint64 fileSize, qint64 bitRate)
{
    qint64 seconds;
    if (durationUs != AV_NOPTS_VALUE && durationUs >= 0)
        seconds = durationUs / 1000000;
    else if (bitRate > 0 && fileSize >= 0)
        seconds = fileSize * 8 / bitRate + 1; // an estimate: leave room for its error
    else
        return -1;
    return std::min(seconds, maxSeconds);
}

void FFMpegPlay::pause(int ms) const
{
    for (int left = ms; left > 0 && !stopRequested(); left -= 20)
        QThread::msleep(std::min(left, 20));
}

void FFMpegPlay::run()
{
    QElapsedTimer clock;
    clock.start();
    {
        QMutexLocker lock(&errorMutex);
        errorText.clear();
    }
    qint64 size = 0;
    const auto stopCheck = [this] { return stopRequested(); };
    AudioDecoder probe;
    AudioDecoder::Opened opened;

    for (;;) {
        if (!QFile::exists(file)) {
            setError("Not Found File");
            return;
        }
        if (clock.elapsed() > waitLimitMs) {
            setError("Time Out");
            return;
        }
        size = QFileInfo(file).size();
        if (stopRequested())
            return;
        pause(100);
        // Only a file that is still being written may be too short to open yet.
        if (fileGrowing && size <= 31999) {
            pause(100);
            continue;
        }
        // A complete file that fails to open will not open later.
        const bool finalTry = size > 512000 || !fileGrowing;
        opened = probe.open(QByteArray::fromStdString(localFileName()), stopCheck);
        Log() << "err1: " << probe.openResult();
        if (opened == AudioDecoder::Opened::OpenFailed) {
            if (stopRequested())
                return;
            if (!finalTry)
                continue;
            setError(QString("av_open_input_file: %1  LFS:%2").arg(probe.openResult()).arg(size));
            return;
        }
        Log() << "err2: " << probe.infoResult();
        if (opened == AudioDecoder::Opened::NoStreamInfo) {
            probe.close();
            if (stopRequested())
                return;
            if (!finalTry)
                continue;
            setError(QString("av_find_stream_info%1  LFS:%2").arg(probe.infoResult()).arg(size));
            return;
        }
        // The track is kept to from here on: one chosen before the packets of the track a
        // player would choose have come could play silence, or another track than the
        // whole file converts.
        if (!finalTry && !probe.soundStreamSettled()) {
            probe.close();
            continue;
        }
        break;
    }
    Log() << "FFMpegPlay::run1:" << probe.openResult() << probe.infoResult() << size;

    const int rate = probe.sampleRate();
    const int channels = outputChannels(probe);
    const qint64 bps = qint64(rate) * channels * 2;
    const qint64 seconds = bufferSeconds(probe.durationUs(), size, probe.containerBitRate());
    soundStream = probe.soundStream();
    probe.close();

    if (stopRequested())
        return;
    if (opened == AudioDecoder::Opened::NoAudio) {
        setError("audioStream==-1");
        return;
    }
    // The audio output is never asked for a rate it can't take.
    if (opened == AudioDecoder::Opened::UnsupportedRate) {
        setError(QString("Unsupported Sample Rate: %1").arg(rate));
        return;
    }
    if (opened != AudioDecoder::Opened::Ok || channels <= 0) {
        setError("Unsupported Codec");
        return;
    }
    if (seconds < 0) {
        setError("Unknown Duration");
        return;
    }
    durationMs = seconds * 1000;

    // The buffer's file grows as the track is decoded; what lies beyond plays as silence.
    if (!pcm.create(AppPaths::cacheFolder())) {
        setError("PCM File: " + pcm.errorString());
        return;
    }
    {
        QMutexLocker lock(&audioMutex);
        bytesPerSecond = bps;
        pcmBuffer = nullptr;
        pcmStored = 0;
        pcmBufferSize = bps * seconds + bufferMargin;
        playPosition = 0;
    }
    publishedBytes = 0;

    SDL_AudioSpec wanted;
    std::memset(&wanted, 0, sizeof wanted);
    wanted.freq = rate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = quint8(channels);
    wanted.silence = 0;
    wanted.samples = 1024;
    wanted.callback = &FFMpegPlay::audioCallback;
    wanted.userdata = nullptr;
    if (SDL_OpenAudio(&wanted, nullptr) < 0) {
        setError("SDL_OpenAudio");
        return;
    }

    decodedMs = 0;
    currentMs = 0;
    while (!decode() && !stopRequested())
        pause(100); // a file still being written: read it again from the start

    while (!stopRequested() && !hasError()) {
        SDL_Delay(100);
        QThread::usleep(10000);
    }
    SDL_CloseAudio();
}

bool FFMpegPlay::store(const quint8* data, qint64 bytes, qint64& written)
{
    qint64 room;
    qint64 playing;
    {
        QMutexLocker lock(&audioMutex);
        room = std::max<qint64>(0, pcmBufferSize - written);
        playing = playPosition;
    }
    // Whatever the header's length leaves no room for is dropped. The file is written
    // without the lock: a write may wait for the disk, and the callback must not.
    const qint64 count = std::min(bytes, room);
    if (count > 0) {
        if (!pcm.write(written, data, count)) {
            Log() << "FFMpegPlay: the decoded sound has no more room:" << pcm.errorString();
            return false;
        }
        written += count;
    }
    const bool playbackNear =
        written > playing && publishedBytes < playing + bytesPerSecond * publishLeadMs / 1000;
    if (!publish(publishedBytes == 0 || playbackNear))
        return false;

    bool unpause = false;
    {
        QMutexLocker lock(&audioMutex);
        if (!started && !stopRequested()) {
            state = Playing;
            started = true;
            unpause = true;
        }
    }
    // Outside our lock: SDL may take its own audio lock, which the callback holds while it
    // waits for ours.
    if (unpause)
        SDL_PauseAudio(0);
    return true;
}

bool FFMpegPlay::publish(bool now)
{
    const qint64 bytes = pcm.written();
    if (bytes <= publishedBytes)
        return true;
    if (!now && bytes - publishedBytes < publishStep && publishClock.elapsed() < publishIntervalMs)
        return true;
    quint8* mapping = pcm.mapWritten();
    if (!mapping) {
        Log() << "FFMpegPlay: the decoded sound can't be mapped:" << pcm.errorString();
        return false;
    }
    {
        QMutexLocker lock(&audioMutex);
        pcmBuffer = mapping;
        pcmStored = bytes;
    }
    // The callback reads the new mapping from now on.
    pcm.dropOldMappings();
    publishedBytes = bytes;
    publishClock.start();
    return true;
}

bool FFMpegPlay::decode()
{
    AudioDecoder decoder;
    const auto stop = [this] { return stopRequested(); };
    switch (decoder.open(QByteArray::fromStdString(localFileName()), stop, soundStream)) {
    case AudioDecoder::Opened::Ok:
        break;
    case AudioDecoder::Opened::OpenFailed:
        if (!stopRequested())
            setError("ERROR: av_open_input_file");
        return true;
    case AudioDecoder::Opened::NoStreamInfo:
        if (!stopRequested())
            setError("ERROR: av_find_stream_info");
        return true;
    case AudioDecoder::Opened::NoAudio:
        setError("ERROR: audioStream==-1");
        return true;
    case AudioDecoder::Opened::NoDecoder:
    case AudioDecoder::Opened::DecoderFailed:
        setError("ERROR: Unsupported Codec");
        return true;
    case AudioDecoder::Opened::UnsupportedRate:
        setError(QString("ERROR: Unsupported Sample Rate: %1").arg(decoder.sampleRate()));
        return true;
    }
    // The buffer holds interleaved 16-bit samples at the track's rate, at most two channels.
    const int channels = outputChannels(decoder);
    if (!decoder.setOutput(AV_SAMPLE_FMT_S16, channels, decoder.sampleRate())) {
        setError("ERROR: Unsupported Codec");
        return true;
    }
    const qint64 bps = bytesPerSecond;
    qint64 written = 0;
    bool noRoom = false;
    const AudioDecoder::Sink sink = [&](const uint8_t* const* planes, int samples) {
        noRoom = !store(planes[0], qint64(samples) * channels * 2, written);
        return !noRoom;
    };
    // Decoded is what the callback can read.
    auto noteDecoded = [&]() {
        if (bps > 0)
            decodedMs = std::max<qint64>(decodedMs, std::min(written, publishedBytes) * 1000 / bps);
    };

    qint64 knownSize = QFileInfo(file).size();
    for (bool reading = true; reading && !stopRequested();) {
        switch (decoder.step(sink)) {
        case AudioDecoder::Step::Audio:
            if (fileGrowing && knownSize <= decoder.readPosition() + growingFileReserve) {
                // All that is decoded plays while the file grows.
                noRoom = !publish(true);
                noteDecoded();
                reading = !noRoom;
            }
            while (reading && fileGrowing && !stopRequested()
                   && knownSize <= decoder.readPosition() + growingFileReserve) {
                knownSize = QFileInfo(file).size();
                pause(1000);
            }
            break;
        case AudioDecoder::Step::OtherPacket:
            break;
        case AudioDecoder::Step::End:
        case AudioDecoder::Step::ReadError:
        case AudioDecoder::Step::Failed:
            reading = false;
            break;
        }
        noteDecoded();
    }
    decoder.close();
    if (!publish(true))
        noRoom = true;
    noteDecoded();

    if (stopRequested())
        return true;
    if (!fileGrowing || noRoom) {
        // The file is complete, so this pass read all there is; or the buffer takes no
        // more (a full disk), and the track ends where it stopped.
        if (publishedBytes == 0) {
            setError(noRoom ? "ERROR: no room for decoded audio: " + pcm.errorString() : "ERROR: no audio decoded");
            return true;
        }
        // A track shorter than its header says ends where its data ends, followed by
        // the usual margin of silence.
        if (decodedMs < durationMs) {
            durationMs = qint64(decodedMs);
            QMutexLocker lock(&audioMutex);
            pcmBufferSize = std::min(pcmBufferSize, publishedBytes + bufferMargin);
        }
        decodeFinished = true;
        return true;
    }
    if (decodedMs >= durationMs) {
        decodeFinished = true;
        return true;
    }
    return false;
}

void FFMpegPlay::audioCallback(void*, quint8* stream, int len)
{
    QMutexLocker lock(&audioMutex);
    FFMpegPlay* self = instancePtr;
    if (self && pcmBuffer && len > 0 && playPosition + len < pcmBufferSize) {
        const qint64 bps = self->bytesPerSecond;
        const qint64 positionMs = bps > 0 ? playPosition * 1000 / bps : 0;
        // Ahead of the decoder: wait for it in silence until all of the chunk is stored,
        // unless the whole track is in; no sound is skipped.
        const bool chunkStored = positionMs < self->decodedMs && playPosition + len <= pcmStored;
        if (chunkStored || self->decodeFinished) {
            const bool skipping = self->skipCounter > 0 && --self->skipCounter > 0;
            const int playState = self->state;
            if (!skipping && playState != Opening && playState != Stopped && playState != Paused) {
                const int factor = self->muted ? 0 : self->volume.load();
                // Only the decoded part is read; what lies beyond it is silence.
                const qint64 readable = std::clamp<qint64>(pcmStored - playPosition, 0, len);
                for (int i = 0; i + 1 < len; i += 2) {
                    qint16 sample = 0;
                    if (i + 1 < readable)
                        std::memcpy(&sample, pcmBuffer + playPosition + i, 2);
                    const qint32 scaled = std::clamp<qint32>(qint32(sample) * factor / 100, -32768, 32767);
                    sample = qint16(scaled);
                    std::memcpy(stream + i, &sample, 2);
                }
                if (len % 2)
                    stream[len - 1] = 0;
                self->currentMs = std::min<qint64>(positionMs, self->durationMs);
                playPosition += len;
                return;
            }
        }
    }
    if (len > 0)
        std::memset(stream, 0, size_t(len));
}
