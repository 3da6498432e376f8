#include "engine/audiodecoder.h"

#include <cmath>
#include <cstring>
#include <limits>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace {

// Puts every sample within full scale: a value that is not a finite number becomes 0, one
// beyond full scale becomes full scale. An MP3 encoder fed anything else may abort.
template <typename T>
void clampSamples(T* samples, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const T magnitude = std::fabs(samples[i]);
        if (!(magnitude <= T(1)))
            samples[i] = magnitude <= std::numeric_limits<T>::max() ? std::copysign(T(1), samples[i]) : T(0);
    }
}

bool isFloating(AVSampleFormat format)
{
    const AVSampleFormat packed = av_get_packed_sample_fmt(format);
    return packed == AV_SAMPLE_FMT_FLT || packed == AV_SAMPLE_FMT_DBL;
}

// clampSamples for a block of samples in any format; integer formats are within full
// scale by their nature.
void clampToFullScale(uint8_t* const* planes, int samples, int channels, AVSampleFormat format)
{
    if (!isFloating(format))
        return;
    const AVSampleFormat packed = av_get_packed_sample_fmt(format);
    const bool planar = av_sample_fmt_is_planar(format);
    const int planeCount = planar ? channels : 1;
    const size_t perPlane = size_t(samples) * size_t(planar ? 1 : channels);
    for (int p = 0; p < planeCount; ++p) {
        if (packed == AV_SAMPLE_FMT_FLT)
            clampSamples(reinterpret_cast<float*>(planes[p]), perPlane);
        else
            clampSamples(reinterpret_cast<double*>(planes[p]), perPlane);
    }
}

// A frame's channel layout; one the decoder left unspecified takes the usual layout for
// its channel count (or for the stream's, when the frame gives none).
bool frameLayout(const AVFrame* frame, int streamChannels, AVChannelLayout* layout)
{
    if (frame->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && frame->ch_layout.nb_channels > 0)
        return av_channel_layout_copy(layout, &frame->ch_layout) >= 0;
    av_channel_layout_default(layout, frame->ch_layout.nb_channels > 0 ? frame->ch_layout.nb_channels
                                                                       : streamChannels);
    return layout->nb_channels > 0;
}

// Matroska's element IDs of the file's head and of the segment that holds all the rest.
constexpr unsigned ebmlHeaderId = 0x1A45DFA3;
constexpr unsigned segmentId = 0x18538067;
constexpr int64_t unknownSize = -2;

// The size of a Matroska element, read where it stands: the first byte's leading zeros
// tell how many bytes follow. All its bits set is a size left unknown (unknownSize); -1
// when it can't be read.
int64_t readElementSize(AVIOContext* io)
{
    const int first = avio_r8(io);
    if (first == 0)
        return -1; // the end of the file, or more than 8 bytes
    int mask = 0x80;
    int length = 1;
    while (!(first & mask)) {
        mask >>= 1;
        ++length;
    }
    uint64_t value = uint64_t(first & (mask - 1));
    bool allSet = value == uint64_t(mask - 1);
    for (int i = 1; i < length; ++i) {
        const int byte = avio_r8(io);
        value = (value << 8) | uint64_t(byte);
        allSet = allSet && byte == 0xFF;
    }
    if (avio_feof(io) || io->error < 0)
        return -1;
    return allSet ? unknownSize : int64_t(value);
}

} // namespace

void AudioDecoder::ResamplerFreer::operator()(SwrContext* context) const
{
    swr_free(&context);
}

void AudioDecoder::LayoutFreer::operator()(AVChannelLayout* layout) const
{
    av_channel_layout_uninit(layout);
    delete layout;
}

AudioDecoder::AudioDecoder()
    : packet(av_packet_alloc()), decoded(av_frame_alloc()), converted(av_frame_alloc())
{
}

AudioDecoder::~AudioDecoder() = default;

int AudioDecoder::interruptCallback(void* opaque)
{
    const auto* self = static_cast<const AudioDecoder*>(opaque);
    return self->stop && self->stop() ? 1 : 0;
}

void AudioDecoder::close()
{
    resampler.reset();
    inLayout.reset();
    inFormat = AV_SAMPLE_FMT_NONE;
    inRate = 0;
    decoder.reset();
    input.reset();
    streamIndex = -1;
    settled = true;
    openCode = 0;
    infoCode = 0;
    failCode = 0;
    ended = false;
    damagedEnd = false;
    lastPacketCut = false;
    skipped = 0;
}

AudioDecoder::Opened AudioDecoder::open(const QByteArray& path, std::function<bool()> stopRequested, int wantedStream)
{
    close();
    stop = std::move(stopRequested);
    if (!packet || !decoded || !converted) {
        openCode = AVERROR(ENOMEM);
        return Opened::OpenFailed;
    }

    AVFormatContext* context = avformat_alloc_context();
    if (!context) {
        openCode = AVERROR(ENOMEM);
        return Opened::OpenFailed;
    }
    context->interrupt_callback.callback = &AudioDecoder::interruptCallback;
    context->interrupt_callback.opaque = this;
    openCode = openInputAudioOnly(&context, path.constData());
    if (openCode < 0)
        return Opened::OpenFailed; // FFmpeg has freed the context
    input.reset(context);

    infoCode = avformat_find_stream_info(context, nullptr);
    if (infoCode < 0)
        return Opened::NoStreamInfo;
    streamIndex = soundStreamOf(context, wantedStream);
    settled = wantedStream >= 0 || ::soundStreamSettled(context);
    if (streamIndex < 0)
        return Opened::NoAudio;

    const AVStream* stream = context->streams[streamIndex];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return Opened::NoDecoder;
    decoder.reset(avcodec_alloc_context3(codec));
    failCode = decoder ? avcodec_parameters_to_context(decoder.get(), stream->codecpar) : AVERROR(ENOMEM);
    if (failCode < 0)
        return Opened::DecoderFailed;
    decoder->pkt_timebase = stream->time_base;
    failCode = avcodec_open2(decoder.get(), codec, nullptr);
    if (failCode < 0)
        return Opened::DecoderFailed;
    if (decoder->sample_rate < minSampleRate || decoder->sample_rate > maxSampleRate)
        return Opened::UnsupportedRate;
    return Opened::Ok;
}

int AudioDecoder::sampleRate() const
{
    return decoder ? decoder->sample_rate : 0;
}

int AudioDecoder::channelCount() const
{
    return decoder ? decoder->ch_layout.nb_channels : 0;
}

AVSampleFormat AudioDecoder::sampleFormat() const
{
    return decoder ? decoder->sample_fmt : AV_SAMPLE_FMT_NONE;
}

int64_t AudioDecoder::durationUs() const
{
    return input ? input->duration : AV_NOPTS_VALUE;
}

int64_t AudioDecoder::audioDurationUs() const
{
    if (!input || streamIndex < 0)
        return AV_NOPTS_VALUE;
    const AVStream* stream = input->streams[streamIndex];
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        return av_rescale_q(stream->duration, stream->time_base, AV_TIME_BASE_Q);
    return input->duration;
}

int64_t AudioDecoder::containerBitRate() const
{
    return input ? input->bit_rate : 0;
}

int64_t AudioDecoder::readPosition() const
{
    return input && input->pb ? avio_tell(input->pb) : 0;
}

bool AudioDecoder::setOutput(AVSampleFormat format, int channels, int rate)
{
    if (format == AV_SAMPLE_FMT_NONE || channels <= 0 || rate <= 0)
        return false;
    outLayout.reset(new AVChannelLayout{});
    av_channel_layout_default(outLayout.get(), channels);
    outFormat = format;
    outRate = rate;
    resampler.reset();
    convertedCapacity = 0;
    av_frame_unref(converted.get());
    return true;
}

AudioDecoder::Step AudioDecoder::step(const Sink& sink)
{
    if (!decoder || !outLayout)
        return Step::Failed;
    if (ended)
        return Step::End;
    failCode = 0;

    const int read = av_read_frame(input.get(), packet.get());
    if (read == AVERROR(EAGAIN))
        return Step::OtherPacket; // nothing this time; the next step reads again
    if (read < 0) {
        // A read that failed (the file's I/O reports it), or a stop, ends here. Anything
        // else the demuxer can't go past (a cut or damaged end) is the end of what the
        // file holds.
        const bool ioFailed = read == AVERROR_EXIT || read == AVERROR(ENOMEM) || (input->pb && input->pb->error < 0);
        if (read != AVERROR_EOF && ioFailed)
            return Step::ReadError;
        // The demuxer tells a cut file by an error here, by a last packet read short (the
        // mov demuxer's "partial file" ends in a plain end of file), or by nothing at all
        // when the cut falls between packets: then only an index that goes on past the
        // file's end shows it, or, in Matroska, whose index is mostly at the end, the
        // size its segment states.
        damagedEnd = read != AVERROR_EOF || lastPacketCut || indexBeyondEnd() || segmentBeyondEnd();
        return finish(sink);
    }
    lastPacketCut = (packet->flags & AV_PKT_FLAG_CORRUPT) != 0;
    if (packet->stream_index != streamIndex) {
        av_packet_unref(packet.get());
        return Step::OtherPacket;
    }

    badPacket = false;
    int sent = avcodec_send_packet(decoder.get(), packet.get());
    if (sent == AVERROR(EAGAIN)) {
        // The decoder wants its frames taken first.
        if (!receiveFrames(sink)) {
            av_packet_unref(packet.get());
            return Step::Failed;
        }
        sent = avcodec_send_packet(decoder.get(), packet.get());
    }
    av_packet_unref(packet.get());
    if (sent < 0)
        badPacket = true;
    if (!receiveFrames(sink))
        return Step::Failed;
    if (badPacket)
        ++skipped;
    return Step::Audio;
}

AudioDecoder::Step AudioDecoder::finish(const Sink& sink)
{
    ended = true;
    avcodec_send_packet(decoder.get(), nullptr);
    if (!receiveFrames(sink) || !drainResampler(sink))
        return Step::Failed;
    return Step::End;
}

bool AudioDecoder::indexBeyondEnd() const
{
    AVStream* stream = input->streams[streamIndex];
    const int entries = avformat_index_get_entries_count(stream);
    const AVIndexEntry* last = entries > 0 ? avformat_index_get_entry(stream, entries - 1) : nullptr;
    const int64_t size = input->pb ? avio_size(input->pb) : -1;
    // Positions are the file's own claims: compared without a sum that could overflow.
    return last && size > 0 && last->pos > size - last->size;
}

// A Matroska (or WebM) file states the size of its segment in its head, before anything
// else is written, and the muxer sets it when it is done; its index usually comes last.
// A segment that goes on past the file's end is cut off. One of unknown size (a live
// stream) tells nothing, nor does one that ends before the file (bytes added after it).
bool AudioDecoder::segmentBeyondEnd() const
{
    AVIOContext* io = input->pb;
    if (!io || std::strcmp(input->iformat->name, "matroska,webm") != 0)
        return false;
    const int64_t size = avio_size(io);
    const int64_t position = avio_tell(io);
    if (size <= 0 || position < 0 || avio_seek(io, 0, SEEK_SET) < 0)
        return false;
    bool beyond = false;
    if (avio_rb32(io) == ebmlHeaderId) {
        const int64_t headSize = readElementSize(io);
        if (headSize >= 0 && avio_skip(io, headSize) >= 0 && avio_rb32(io) == segmentId) {
            const int64_t segmentSize = readElementSize(io);
            beyond = segmentSize >= 0 && avio_tell(io) + segmentSize > size;
        }
    }
    avio_seek(io, position, SEEK_SET);
    return beyond;
}

// Takes every frame the decoder has ready through the converter into sink. A decoding
// error marks the packet bad; the frames still to come belong to later packets.
bool AudioDecoder::receiveFrames(const Sink& sink)
{
    for (;;) {
        const int received = avcodec_receive_frame(decoder.get(), decoded.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return true;
        if (received < 0) {
            badPacket = true;
            return true;
        }
        const bool ok = convert(decoded.get(), sink);
        av_frame_unref(decoded.get());
        if (!ok)
            return false;
    }
}

bool AudioDecoder::convert(AVFrame* frame, const Sink& sink)
{
    if (frame->nb_samples <= 0)
        return true;
    // A rate that changes midway is held to the same range as the stream's own.
    if (frame->sample_rate < minSampleRate || frame->sample_rate > maxSampleRate) {
        badPacket = true;
        return true;
    }
    if (!configureResampler(frame, sink))
        return false;
    // Before the converter: a stray value would spread over its neighbours there, or turn
    // into a full-scale click on the way to integers.
    const AVSampleFormat format = AVSampleFormat(frame->format);
    if (isFloating(format)) {
        failCode = av_frame_make_writable(frame);
        if (failCode < 0)
            return false;
        clampToFullScale(frame->extended_data, frame->nb_samples, inLayout->nb_channels, format);
    }
    int made = 0;
    return convertBuffered(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples, &made, sink);
}

// (Re)builds the converter when a frame's format, rate or channels differ from what it
// was built for (a stream may change them midway); what the old one still held goes to
// sink first.
bool AudioDecoder::configureResampler(const AVFrame* frame, const Sink& sink)
{
    std::unique_ptr<AVChannelLayout, LayoutFreer> layout(new AVChannelLayout{});
    if (!frameLayout(frame, decoder->ch_layout.nb_channels, layout.get()))
        return false;
    if (resampler && inFormat == frame->format && inRate == frame->sample_rate
        && av_channel_layout_compare(inLayout.get(), layout.get()) == 0)
        return true;
    if (resampler && !drainResampler(sink))
        return false;

    SwrContext* context = nullptr;
    failCode = swr_alloc_set_opts2(&context, outLayout.get(), outFormat, outRate, layout.get(),
                                   AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
    if (failCode < 0)
        return false;
    resampler.reset(context);
    failCode = swr_init(context);
    if (failCode < 0) {
        resampler.reset();
        return false;
    }
    inLayout = std::move(layout);
    inFormat = frame->format;
    inRate = frame->sample_rate;
    return true;
}

// Runs samples (none: what the converter still holds) through the converter into sink.
bool AudioDecoder::convertBuffered(const uint8_t** data, int samples, int* made, const Sink& sink)
{
    *made = 0;
    const int room = swr_get_out_samples(resampler.get(), samples);
    if (room < 0) {
        failCode = room;
        return false;
    }
    if (room == 0)
        return true;
    if (room > convertedCapacity) {
        av_frame_unref(converted.get());
        converted->format = outFormat;
        converted->nb_samples = room;
        failCode = av_channel_layout_copy(&converted->ch_layout, outLayout.get());
        if (failCode >= 0)
            failCode = av_frame_get_buffer(converted.get(), 0);
        if (failCode < 0) {
            convertedCapacity = 0;
            return false;
        }
        convertedCapacity = room;
    }
    const int count = swr_convert(resampler.get(), converted->extended_data, room, data, samples);
    if (count < 0) {
        failCode = count;
        return false;
    }
    *made = count;
    if (count == 0)
        return true;
    clampToFullScale(converted->extended_data, count, outLayout->nb_channels, outFormat);
    return sink(converted->extended_data, count);
}

bool AudioDecoder::drainResampler(const Sink& sink)
{
    if (!resampler)
        return true;
    for (;;) {
        int made = 0;
        if (!convertBuffered(nullptr, 0, &made, sink))
            return false;
        if (made == 0)
            return true;
    }
}
