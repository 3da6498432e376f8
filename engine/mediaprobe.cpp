#include "engine/mediaprobe.h"

#include "engine/avhelpers.h"
#include "engine/log.h"
#include "platform/pinnedfile.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>

#include <climits>
#include <cstdint>
#include <memory>

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

struct ScalerFreer
{
    void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};

using ScalerPtr = std::unique_ptr<SwsContext, ScalerFreer>;

// The largest picture decoded, in pixels: a file whose picture is larger is not a format
// we offer, and its pictures are never allocated.
const int64_t maxPicturePixels = 8192LL * 8192;

bool tooLarge(int64_t width, int64_t height)
{
    return width * height > maxPicturePixels;
}

// An open container, the file it reads and the reader it reads through when that is not
// the file's own.
struct Input
{
    PinnedFile file;              // goes after the reader and the container
    Mp4Index::ReaderPtr reader;   // goes after the container
    AvInputPtr context;

    AVFormatContext* get() const { return context.get(); }
    AVFormatContext* operator->() const { return context.get(); }
    explicit operator bool() const { return bool(context); }
};

// Opens file's container and reads its stream information, when the file has at least
// minimumSize bytes; null when any of that fails. The file is opened once, through its
// folder (a download in the run's cache folder stays the one read, whatever the folder's
// path leads to meanwhile), and everything reads that open file. With index, the file is
// read up to the index and the index from there. Logs the outcome once the stream
// information is read.
Input openInput(const QString& file, const QSharedPointer<const Mp4Index>& index, qint64 minimumSize)
{
    Input input;
    if (file.isEmpty())
        return input;
    input.file = PinnedFile(file);
    if (!input.file.isOpen())
        return input;
    const QString pinned = input.file.path();
    const qint64 size = QFileInfo(pinned).size();
    if (size < minimumSize)
        return input;

    AVFormatContext* raw = nullptr;
    if (index) {
        input.reader = index->reader(pinned);
        raw = input.reader ? avformat_alloc_context() : nullptr;
        if (!raw)
            return input;
        raw->pb = input.reader.get();
    }
    // What only a decoder can tell of a picture is left to ours, which keeps to the size
    // limit.
    const int opened = openInputAudioOnly(&raw, QFile::encodeName(pinned).constData());
    if (opened < 0)
        return input;   // the context is freed on failure
    input.context.reset(raw);
    const int info = avformat_find_stream_info(raw, nullptr);
    if (info < 0) {
        input.context.reset();
        return input;
    }
    Log() << "FFMpegPlay::run1:" << opened << info << size;
    return input;
}

// A decoder for input's stream video that refuses pictures above the size limit; null when
// there is none or it does not open.
AvCodecPtr openPictureDecoder(const AVFormatContext* input, int video)
{
    const AVCodecParameters* params = input->streams[video]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(params->codec_id);
    if (!decoder)
        return nullptr;
    AvCodecPtr codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), params) < 0)
        return nullptr;
    codec->max_pixels = maxPicturePixels;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return nullptr;
    return codec;
}

// Reads input's packets until they run out, the read position passes stopAt, maxPackets
// of stream video or maxOtherPackets of the other streams have been read or stop is set,
// and decodes those of stream video; hands every completed picture to take, which returns
// false to stop. The pictures the decoder still holds back when the packets end are taken
// too. A picture the decoder refuses is skipped.
template <typename PictureTaker>
void decodePictures(AVFormatContext* input, int video, AVCodecContext* codec, int64_t stopAt, int maxPackets,
                    int maxOtherPackets, const std::atomic<bool>* stop, PictureTaker take)
{
    AvFramePtr decoded(av_frame_alloc());
    AvPacketPtr packet(av_packet_alloc());
    if (!decoded || !packet)
        return;
    const auto stopped = [stop] { return stop && stop->load(); };
    bool more = true;
    int packets = 0;
    int otherPackets = 0;
    while (more && !stopped() && packets < maxPackets && otherPackets < maxOtherPackets
           && avio_tell(input->pb) <= stopAt && av_read_frame(input, packet.get()) >= 0) {
        if (packet->stream_index != video) {
            ++otherPackets;
        } else {
            ++packets;
            if (avcodec_send_packet(codec, packet.get()) >= 0) {
                while (more && avcodec_receive_frame(codec, decoded.get()) >= 0)
                    more = take(decoded.get());
            }
        }
        av_packet_unref(packet.get());
    }
    if (more && !stopped() && avcodec_send_packet(codec, nullptr) >= 0) {
        while (more && avcodec_receive_frame(codec, decoded.get()) >= 0)
            more = take(decoded.get());
    }
}

// The size of stream video's first picture, for a stream whose container and headers
// don't tell it; left as it is when no picture decodes within the next few megabytes.
void firstPictureSize(AVFormatContext* input, int video, qint32& width, qint32& height)
{
    AvCodecPtr codec = openPictureDecoder(input, video);
    if (!codec)
        return;
    // Where the reader stands is what the file claims (an index fetched apart puts it at
    // any offset up to the largest): the sum saturates rather than overflow.
    const int64_t at = qMax<int64_t>(0, avio_tell(input->pb));
    const int64_t stopAt = at > INT64_MAX - input->probesize ? INT64_MAX : at + input->probesize;
    decodePictures(input, video, codec.get(), stopAt, INT_MAX, INT_MAX, nullptr, [&](const AVFrame* picture) {
        width = picture->width;
        height = picture->height;
        return false;
    });
}

// How much later time is than first, 0 when it isn't; whatever timestamps a file claims.
uint64_t laterBy(int64_t time, int64_t first)
{
    return time > first ? uint64_t(time) - uint64_t(first) : 0;
}

qint32 clampToInt32(qint64 value)
{
    return qint32(qBound<qint64>(INT_MIN, value, INT_MAX));
}

// Whole seconds, halves rounded up; a container that doesn't know its length gives 0.
qint32 roundedSeconds(int64_t microseconds)
{
    if (microseconds == AV_NOPTS_VALUE || microseconds < 0)
        return 0;
    if (microseconds > qint64(INT_MAX) * AV_TIME_BASE)
        return INT_MAX;
    return qint32((microseconds + AV_TIME_BASE / 2) / AV_TIME_BASE);
}

} // namespace

MediaProbe::MediaProbe(const QString& file) : file(file)
{
}

bool MediaProbe::probe(bool complete)
{
    Input input = openInput(file, index, minimumProbeSize);
    if (!input)
        return false;

    const int audio = soundStreamOf(input.get());
    const bool audioSettled = complete || soundStreamSettled(input.get());
    const int video = firstStreamOf(input.get(), AVMEDIA_TYPE_VIDEO);
    duration = roundedSeconds(input->duration);
    bool decodable = false;
    if (audio >= 0) {
        const AVCodecParameters* params = input->streams[audio]->codecpar;
        channels = params->ch_layout.nb_channels;
        sample_rate = params->sample_rate;
        bit_rate = clampToInt32(params->bit_rate);
        decodable = avcodec_find_decoder(params->codec_id) != nullptr;
    }
    if (video >= 0) {
        const AVCodecParameters* params = input->streams[video]->codecpar;
        width = params->width;
        height = params->height;
        if (width == 0)
            firstPictureSize(input.get(), video, width, height);
    }
    if (!decodable || video < 0 || !audioSettled)
        return false;   // nothing to convert, nothing to show, or not yet the track converted
    if (tooLarge(width, height))
        return false;
    // Many codecs (Opus, Vorbis, FLAC in Matroska) carry no bit rate: 0 says unknown.
    return sample_rate != 0 && width != 0 && channels != 0;
}

bool MediaProbe::grabFrame(QPixmap& picture) const
{
    QImage image;
    if (!grabFrame(image))
        return false;
    picture = QPixmap::fromImage(image);
    return true;
}

bool MediaProbe::grabFrame(QImage& picture, const std::atomic<bool>* stop, bool complete) const
{
    Input input = openInput(file, index, complete ? 0 : minimumFrameSize);
    if (!input)
        return false;
    const int video = firstStreamOf(input.get(), AVMEDIA_TYPE_VIDEO);
    if (video < 0)
        return false;
    const AVCodecParameters* params = input->streams[video]->codecpar;
    if (tooLarge(params->width, params->height))
        return false;
    AvCodecPtr codec = openPictureDecoder(input.get(), video);
    AvFramePtr rgb(av_frame_alloc());
    if (!codec || !rgb)
        return false;
    rgb->format = AV_PIX_FMT_RGB24;
    rgb->width = thumbnailWidth;
    rgb->height = thumbnailHeight;
    if (av_frame_get_buffer(rgb.get(), 0) < 0)
        return false;

    // The thumbnail is the last picture completed within the first seconds of the video
    // (or the first packets of the video, whichever end first): a picture from its start,
    // past a fade-in, at the same cost for a clip of a minute as for one of hours. The
    // sound may come well ahead of the first picture; its packets have a wider bound.
    const AVRational timeBase = input->streams[video]->time_base;
    const uint64_t span = timeBase.num > 0 && timeBase.den > 0
                              ? uint64_t(av_rescale_q(thumbnailSeconds * AV_TIME_BASE, AV_TIME_BASE_Q, timeBase))
                              : UINT64_MAX;
    int64_t firstTime = AV_NOPTS_VALUE;
    AvFramePtr last(av_frame_alloc());
    if (!last)
        return false;
    bool pictureMade = false;
    const auto keepLast = [&](AVFrame* decoded) {
        const int64_t time = decoded->best_effort_timestamp;
        if (time != AV_NOPTS_VALUE) {
            if (firstTime == AV_NOPTS_VALUE)
                firstTime = time;
            else if (laterBy(time, firstTime) > span)
                return false;
        }
        av_frame_unref(last.get());
        av_frame_move_ref(last.get(), decoded);
        pictureMade = true;
        return true;
    };
    decodePictures(input.get(), video, codec.get(), INT64_MAX, thumbnailPackets, thumbnailOtherPackets, stop, keepLast);
    if (!pictureMade || (stop && stop->load()))
        return false;
    ScalerPtr scaler(sws_getContext(last->width, last->height, AVPixelFormat(last->format), thumbnailWidth,
                                    thumbnailHeight, AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scaler)
        return false;
    sws_scale(scaler.get(), last->data, last->linesize, 0, last->height, rgb->data, rgb->linesize);

    // The picture is copied out of the frame, which goes when this call returns, into 32-bit
    // RGB, the format Qt paints fastest (a conversion always makes an image of its own).
    const QImage scaled(rgb->data[0], thumbnailWidth, thumbnailHeight, rgb->linesize[0], QImage::Format_RGB888);
    QImage copied = scaled.convertToFormat(QImage::Format_RGB32);
    if (copied.isNull())
        return false;
    picture = copied;
    return true;
}
