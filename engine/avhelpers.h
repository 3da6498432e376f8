#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include <memory>
#include <string>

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

// The names of every audio decoder, comma-separated. Given to a container as its
// "codec_whitelist", it keeps the reading of stream information from decoding pictures:
// a picture's size then comes from the container or the stream's headers, and a picture
// that claims to be enormous is never allocated there.
inline const std::string& audioDecoderNames()
{
    static const std::string names = [] {
        std::string list;
        void* at = nullptr;
        while (const AVCodec* codec = av_codec_iterate(&at)) {
            if (codec->type == AVMEDIA_TYPE_AUDIO && av_codec_is_decoder(codec))
                list += (list.empty() ? "" : ",") + std::string(codec->name);
        }
        return list;
    }();
    return names;
}
