#include "player/ffmpegplay.h"

#include "engine/avhelpers.h"
#include "engine/log.h"
#include "engine/singletoncheck.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <SDL/SDL.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

FFMpegPlay* FFMpegPlay::instancePtr = nullptr;
quint8* FFMpegPlay::pcmBuffer = nullptr;
qint64 FFMpegPlay::pcmBufferSize = 0;
qint64 FFMpegPlay::playPosition = 0;
QMutex FFMpegPlay::audioMutex;

namespace {

// How close the demuxer may come to the known end of a growing file before it waits.
const qint64 growingFileReserve = 127999;

int outputChannels(const AVCodecParameters* codec)
{
    return std::min(codec->ch_layout.nb_channels, 2);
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
    // The thread has ended and closed the audio device: nothing reads the buffer now.
    QMutexLocker lock(&audioMutex);
    std::free(pcmBuffer);
    pcmBuffer = nullptr;
    playPosition = 0;
    pcmBufferSize = 0;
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

qint64 FFMpegPlay::bufferSeconds(qint64 durationUs, qint64 fileSize, qint64 bitRate, qint64 bytesPerSecond)
{
    qint64 seconds;
    if (durationUs != AV_NOPTS_VALUE && durationUs >= 0)
        seconds = durationUs / 1000000;
    else if (bitRate > 0 && fileSize >= 0)
        seconds = fileSize * 8 / bitRate + 1; // an estimate: leave room for its error
    else
        return -1;
    if (bytesPerSecond > 0)
        seconds = std::min(seconds, (maxBufferBytes - bufferMargin) / bytesPerSecond);
    return seconds;
}

int FFMpegPlay::interruptCallback(void* opaque)
{
    return static_cast<const FFMpegPlay*>(opaque)->stopRequested() ? 1 : 0;
}

int FFMpegPlay::openInput(AVFormatContext** format)
{
    *format = avformat_alloc_context();
    if (!*format)
        return AVERROR(ENOMEM);
    (*format)->interrupt_callback.callback = &FFMpegPlay::interruptCallback;
    (*format)->interrupt_callback.opaque = this;
    // On failure FFmpeg frees the context and clears the pointer.
    return avformat_open_input(format, localFileName().c_str(), nullptr, nullptr);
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
    int openResult = 0;
    int infoResult = 0;
    AVFormatContext* format = nullptr;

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
        openResult = openInput(&format);
        Log() << "err1: " << openResult;
        if (openResult < 0) {
            if (stopRequested())
                return;
            if (!finalTry)
                continue;
            setError(QString("av_open_input_file: %1  LFS:%2").arg(openResult).arg(size));
            return;
        }
        infoResult = avformat_find_stream_info(format, nullptr);
        Log() << "err2: " << infoResult;
        if (infoResult < 0) {
            avformat_close_input(&format);
            if (stopRequested())
                return;
            if (!finalTry)
                continue;
            setError(QString("av_find_stream_info%1  LFS:%2").arg(infoResult).arg(size));
            return;
        }
        break;
    }
    Log() << "FFMpegPlay::run1:" << openResult << infoResult << size;

    const int streamIndex = firstStreamOf(format, AVMEDIA_TYPE_AUDIO);
    const AVCodecParameters* codec = streamIndex >= 0 ? format->streams[streamIndex]->codecpar : nullptr;
    const int rate = codec ? codec->sample_rate : 0;
    const int channels = codec ? outputChannels(codec) : 0;
    const bool decoderFound = codec && avcodec_find_decoder(codec->codec_id);
    const qint64 bps = qint64(rate) * channels * 2;
    const qint64 seconds = bufferSeconds(format->duration, size, format->bit_rate, bps);
    avformat_close_input(&format);

    if (stopRequested())
        return;
    if (streamIndex < 0) {
        setError("audioStream==-1");
        return;
    }
    if (!decoderFound || rate <= 0 || channels <= 0) {
        setError("Unsupported Codec");
        return;
    }
    if (seconds < 0) {
        setError("Unknown Duration");
        return;
    }
    durationMs = seconds * 1000;

    bool allocated;
    {
        QMutexLocker lock(&audioMutex);
        bytesPerSecond = bps;
        const qint64 bytes = bps * seconds + bufferMargin;
        // Zeroed pages come lazily from the system: only what is decoded is touched.
        pcmBuffer = static_cast<quint8*>(std::calloc(size_t(bytes), 1));
        allocated = pcmBuffer != nullptr;
        pcmBufferSize = allocated ? bytes : 0;
        playPosition = 0;
    }
    if (!allocated) {
        setError(QString("Out Of Memory: %1 bytes").arg(bps * seconds + bufferMargin));
        return;
    }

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

void FFMpegPlay::store(const quint8* data, qint64 bytes, qint64& written)
{
    bool unpause = false;
    {
        QMutexLocker lock(&audioMutex);
        // Whatever the header's length leaves no room for is dropped.
        const qint64 room = std::max<qint64>(0, pcmBufferSize - written);
        const qint64 count = std::min(bytes, room);
        if (count > 0)
            std::memcpy(pcmBuffer + written, data, size_t(count));
        written += count;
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
}

bool FFMpegPlay::decode()
{
    AVFormatContext* format = nullptr;
    if (openInput(&format) != 0) {
        if (!stopRequested())
            setError("ERROR: av_open_input_file");
        return true;
    }
    if (avformat_find_stream_info(format, nullptr) < 0) {
        avformat_close_input(&format);
        if (!stopRequested())
            setError("ERROR: av_find_stream_info");
        return true;
    }
    const int streamIndex = firstStreamOf(format, AVMEDIA_TYPE_AUDIO);
    if (streamIndex < 0) {
        avformat_close_input(&format);
        setError("ERROR: audioStream==-1");
        return true;
    }
    const AVCodecParameters* codecpar = format->streams[streamIndex]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(codecpar->codec_id);
    AVCodecContext* decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    int openResult = -1;
    if (decoder && avcodec_parameters_to_context(decoder, codecpar) >= 0) {
        decoder->pkt_timebase = format->streams[streamIndex]->time_base;
        openResult = avcodec_open2(decoder, codec, nullptr);
    }
    qDebug() << openResult;
    if (openResult < 0) {
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
        setError("ERROR: Unsupported Codec");
        return true;
    }

    const int channels = outputChannels(codecpar);
    const int rate = codecpar->sample_rate;
    const qint64 bps = bytesPerSecond;
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, channels);

    // The resampler follows the decoded frames: a stream may change its sample format,
    // rate or channels midway (joined files); the output stays as the buffer was made.
    SwrContext* resampler = nullptr;
    AVChannelLayout inLayout;
    av_channel_layout_default(&inLayout, 0);
    int inFormat = -1;
    int inRate = 0;
    std::vector<quint8> pcm;
    qint64 written = 0;

    auto convert = [&](const AVFrame* frame) {
        if (frame) {
            AVChannelLayout layout;
            if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
                av_channel_layout_default(&layout, frame->ch_layout.nb_channels);
            else if (av_channel_layout_copy(&layout, &frame->ch_layout) < 0)
                return;
            if (!resampler || frame->format != inFormat || frame->sample_rate != inRate
                || av_channel_layout_compare(&layout, &inLayout) != 0) {
                swr_free(&resampler);
                av_channel_layout_uninit(&inLayout);
                inLayout = layout;
                inFormat = frame->format;
                inRate = frame->sample_rate;
                if (swr_alloc_set_opts2(&resampler, &outLayout, AV_SAMPLE_FMT_S16, rate, &inLayout,
                                        AVSampleFormat(inFormat), inRate, 0, nullptr) < 0
                    || swr_init(resampler) < 0) {
                    swr_free(&resampler);
                    return;
                }
            } else {
                av_channel_layout_uninit(&layout);
            }
        }
        if (!resampler)
            return;
        const int inSamples = frame ? frame->nb_samples : 0;
        const int capacity = swr_get_out_samples(resampler, inSamples);
        if (capacity <= 0)
            return;
        pcm.resize(size_t(capacity) * channels * 2);
        quint8* out = pcm.data();
        const int made = swr_convert(resampler, &out, capacity,
                                     frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr,
                                     inSamples);
        if (made > 0)
            store(pcm.data(), qint64(made) * channels * 2, written);
    };

    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto receiveFrames = [&]() {
        while (avcodec_receive_frame(decoder, frame) >= 0) {
            convert(frame);
            av_frame_unref(frame);
        }
    };
    auto noteDecoded = [&]() {
        if (bps > 0)
            decodedMs = std::max<qint64>(decodedMs, written * 1000 / bps);
    };

    qint64 knownSize = QFileInfo(file).size();
    bool reachedEnd = false;
    for (;;) {
        const int readResult = av_read_frame(format, packet);
        if (readResult < 0) {
            reachedEnd = readResult == AVERROR_EOF;
            break;
        }
        if (packet->stream_index == streamIndex) {
            // A packet the decoder rejects is skipped; the next one may decode again.
            if (avcodec_send_packet(decoder, packet) >= 0)
                receiveFrames();
            while (fileGrowing && !stopRequested() && format->pb
                   && knownSize <= avio_tell(format->pb) + growingFileReserve) {
                knownSize = QFileInfo(file).size();
                pause(1000);
            }
        }
        av_packet_unref(packet);
        noteDecoded();
        if (stopRequested())
            break;
    }
    if (reachedEnd && !stopRequested()) {
        avcodec_send_packet(decoder, nullptr);
        receiveFrames();
        convert(nullptr);
        noteDecoded();
    }

    av_frame_free(&frame);
    av_packet_free(&packet);
    swr_free(&resampler);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);

    if (stopRequested())
        return true;
    if (!fileGrowing) {
        // The file is complete, so this pass read all there is.
        if (written == 0) {
            setError("ERROR: no audio decoded");
            return true;
        }
        // A track shorter than its header says ends where its data ends, followed by
        // the usual margin of silence.
        if (decodedMs < durationMs) {
            durationMs = qint64(decodedMs);
            QMutexLocker lock(&audioMutex);
            pcmBufferSize = std::min(pcmBufferSize, written + bufferMargin);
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
        // Ahead of the decoder: wait for it in silence, unless the whole track is in.
        if (positionMs < self->decodedMs || self->decodeFinished) {
            const bool skipping = self->skipCounter > 0 && --self->skipCounter > 0;
            const int playState = self->state;
            if (!skipping && playState != Opening && playState != Stopped && playState != Paused) {
                const int factor = self->muted ? 0 : self->volume.load();
                const quint8* in = pcmBuffer + playPosition;
                for (int i = 0; i + 1 < len; i += 2) {
                    qint16 sample;
                    std::memcpy(&sample, in + i, 2);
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
