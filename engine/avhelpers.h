#pragma once

#include "engine/ffmpeglog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
}

#include <memory>
#include <string>
#include <vector>

// Owners of the FFmpeg objects that the conversion, the probe and the player open: each
// frees its object the way FFmpeg wants when it goes.
struct AvInputCloser
{
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct AvCodecFreer
{
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct AvFrameFreer
{
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct AvPacketFreer
{
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

using AvInputPtr = std::unique_ptr<AVFormatContext, AvInputCloser>;
using AvCodecPtr = std::unique_ptr<AVCodecContext, AvCodecFreer>;
using AvFramePtr = std::unique_ptr<AVFrame, AvFrameFreer>;
using AvPacketPtr = std::unique_ptr<AVPacket, AvPacketFreer>;

// The index of input's first stream of the given type, or -1.
inline int firstStreamOf(const AVFormatContext* input, AVMediaType type)
{
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        if (input->streams[i]->codecpar->codec_type == type)
            return int(i);
    }
    return -1;
}

// Whether the demuxer has read a packet of stream: reading the stream information, which
// reads the start of the file, marks every stream it met a packet of.
inline bool packetsSeen(const AVStream* stream)
{
    return (stream->event_flags & AVSTREAM_EVENT_FLAG_NEW_PACKETS) != 0;
}

// Whether av_find_best_stream weighs stream as a sound track: audio whose rate and
// channels are known.
inline bool soundCandidate(const AVStream* stream)
{
    const AVCodecParameters* params = stream->codecpar;
    return params->codec_type == AVMEDIA_TYPE_AUDIO && params->sample_rate != 0 && params->ch_layout.nb_channels != 0;
}

// FFmpeg's own choice of sound track in input (av_find_best_stream), packets or none: a
// track that some decoder takes before one that none does. -1 when there is none.
inline int bestSoundStream(AVFormatContext* input, int wanted)
{
    const AVCodec* decoder = nullptr;
    const int decodable = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, wanted, -1, &decoder, 0);
    if (decodable >= 0)
        return decodable;
    const int any = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, wanted, -1, nullptr, 0);
    return any >= 0 ? any : -1;
}

// The sound track a player would choose in input, whose stream information has been read:
// FFmpeg's own choice (av_find_best_stream) among the audio streams whose rate and
// channels are known and, when any of them showed packets while the stream information
// was read, among those that did; so that a track that carried no packets is passed over,
// even one whose container states its rate and channels. A track marked as the default
// comes first, then one read more of, then the higher bit rate; a track that some decoder
// takes before one that none does, which is chosen only when no other is left, so that
// its codec can be reported. -1 when there is none. The choice may change as a file grows
// (see soundStreamSettled()); wanted (when not -1) keeps to a stream chosen before, which
// is then the only one considered.
inline int soundStreamOf(AVFormatContext* input, int wanted = -1)
{
    if (wanted >= 0)
        return bestSoundStream(input, wanted);
    bool anySeen = false;
    for (unsigned i = 0; i < input->nb_streams; ++i)
        anySeen = anySeen || (soundCandidate(input->streams[i]) && packetsSeen(input->streams[i]));
    // av_find_best_stream takes no list of streams to choose from, and weighs the default
    // mark above what was read: those without packets are hidden from it for the call, as
    // streams of no type.
    std::vector<AVCodecParameters*> hidden;
    for (unsigned i = 0; anySeen && i < input->nb_streams; ++i) {
        AVStream* stream = input->streams[i];
        if (soundCandidate(stream) && !packetsSeen(stream)) {
            stream->codecpar->codec_type = AVMEDIA_TYPE_UNKNOWN;
            hidden.push_back(stream->codecpar);
        }
    }
    const int chosen = bestSoundStream(input, -1);
    for (AVCodecParameters* params : hidden)
        params->codec_type = AVMEDIA_TYPE_AUDIO;
    return chosen;
}

// False while soundStreamOf()'s choice in input may change as its file grows: reading the
// stream information ran to the end of what the file held, and the track FFmpeg would
// choose, packets or none, showed none while another could be chosen instead. Its packets
// may lie further on, or it has none and another carries the sound: only more of the file
// tells. In a file that is all there will be, the choice stands whatever this says.
inline bool soundStreamSettled(AVFormatContext* input)
{
    AVIOContext* io = input->pb;
    const int64_t size = io ? avio_size(io) : -1;
    const bool readToEnd = io && (avio_feof(io) || (size >= 0 && avio_tell(io) >= size));
    const int plainChoice = readToEnd ? bestSoundStream(input, -1) : -1;
    if (plainChoice < 0 || packetsSeen(input->streams[plainChoice]))
        return true;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        if (int(i) != plainChoice && soundCandidate(input->streams[i]))
            return false;
    }
    return true;
}

// avformat_open_input (no forced format) with only audio decoders allowed to the
// container: reading its stream information then decodes no pictures, so a picture's size
// comes from the container or the stream's headers, and a picture that claims to be
// enormous is never allocated there. *context may be one the caller allocated (it is
// freed on failure) or null. The decoders that the list leaves out are refused with a
// long message, which goes to the log like all of FFmpeg's.
inline int openInputAudioOnly(AVFormatContext** context, const char* path)
{
    FFmpegLog::install();
    static const std::string audioDecoders = [] {
        std::string list;
        void* at = nullptr;
        while (const AVCodec* codec = av_codec_iterate(&at)) {
            if (codec->type == AVMEDIA_TYPE_AUDIO && av_codec_is_decoder(codec))
                list += (list.empty() ? "" : ",") + std::string(codec->name);
        }
        return list;
    }();
    AVDictionary* options = nullptr;
    av_dict_set(&options, "codec_whitelist", audioDecoders.c_str(), 0);
    const int opened = avformat_open_input(context, path, nullptr, &options);
    av_dict_free(&options);
    return opened;
}
