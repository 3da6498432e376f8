#pragma once

#include "engine/avhelpers.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <memory>

extern "C" {
#include <libavutil/samplefmt.h>
}

struct SwrContext;

// Reads the sound track of a media file (the one soundStreamOf() chooses): opens the
// container, decodes the stream's packets and converts the samples into the format the
// caller asks for. The conversion and the player both read audio this way, so a file plays
// and converts alike, and the probe chooses its track by the same rule.
//
// A packet the decoder rejects is skipped and decoding goes on with the next; only a
// file that can't be read, or has no audio it can take, fails. The samples handed out are always
// finite and within full scale, whatever the source's sample format.
class AudioDecoder
{
public:
    enum class Opened {
        Ok,
        OpenFailed,      // the container can't be opened (openResult() has FFmpeg's code)
        NoStreamInfo,    // its stream information can't be read (infoResult())
        NoAudio,         // it has no audio stream
        NoDecoder,       // no decoder for the audio stream's codec
        DecoderFailed,   // the decoder does not open
        UnsupportedRate, // its sample rate is outside minSampleRate..maxSampleRate
    };

    // The sample rates read. A header may claim any rate; one far outside what audio
    // outputs and encoders take would make a few bytes into hours of sound.
    static constexpr int minSampleRate = 8000;
    static constexpr int maxSampleRate = 192000;

    enum class Step {
        Audio,       // a packet of the audio stream was read and decoded, or skipped as bad
        OtherPacket, // a packet of another stream was read and dropped, or none was ready
        End,         // all there is was read; what decoder and converter held went out too
        ReadError,   // reading the file failed (or was given up on a stop request)
        Failed,      // the samples could not be converted, or the sink refused them
    };

    // Takes converted samples: one plane per channel for a planar format, else one plane.
    // False stops the decoding (step() then gives Failed).
    using Sink = std::function<bool(const uint8_t* const* planes, int samples)>;

    AudioDecoder();
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    // Opens path (in the file system's encoding) and its sound track, closing what
    // was open before; wantedStream (when not -1) is the index of the track to keep to, one
    // that soundStream() gave for a shorter part of a file still growing. While
    // stopRequested says true, reads give up.
    Opened open(const QByteArray& path, std::function<bool()> stopRequested = {}, int wantedStream = -1);
    void close();

    // The index of the stream open() chose, -1 when there was none.
    int soundStream() const { return streamIndex; }
    // False when that choice may change as a file still growing gets longer (see
    // soundStreamSettled()): the track a player would choose may have its packets further
    // on. A choice kept to (wantedStream) is settled.
    bool soundStreamSettled() const { return settled; }

    // FFmpeg's results of opening the container and of reading its stream information.
    int openResult() const { return openCode; }
    int infoResult() const { return infoCode; }
    // FFmpeg's result that made open() give DecoderFailed or step() give Failed (memory
    // that ran out, say); 0 when it was none of FFmpeg's (the sink refused the samples).
    int failureResult() const { return failCode; }

    // The open stream, as its decoder sees it.
    int sampleRate() const;
    int channelCount() const;
    AVSampleFormat sampleFormat() const;
    // The container's length in microseconds (AV_NOPTS_VALUE when unknown) and bit rate.
    int64_t durationUs() const;
    // The length the audio stream states for itself, in microseconds, else the container's.
    int64_t audioDurationUs() const;
    int64_t containerBitRate() const;
    // How far into the file the reading has got, in bytes.
    int64_t readPosition() const;

    // The form step() hands samples out in: sample format, channel count (in the usual
    // layout for that count) and rate. Set before the first step().
    bool setOutput(AVSampleFormat format, int channels, int rate);

    // Reads the next packet; one of the audio stream is decoded and its samples go
    // through the converter to sink. At the end of the file the decoder and the converter
    // are emptied into sink, once.
    Step step(const Sink& sink);

    // Packets of the audio stream that did not decode.
    int skippedPackets() const { return skipped; }

    // True once reading has ended on something else than the plain end of the file: an
    // error the demuxer could not go past, a last packet that the file's end cut off, an
    // index that places the stream's last packet beyond the file's end, or a Matroska
    // segment that states a size beyond it. Such a file holds less than its container was
    // made with.
    bool endedDamaged() const { return damagedEnd; }

private:
    struct ResamplerFreer {
        void operator()(SwrContext* context) const;
    };
    struct LayoutFreer {
        void operator()(AVChannelLayout* layout) const;
    };

    static int interruptCallback(void* opaque);
    bool receiveFrames(const Sink& sink);
    bool convert(AVFrame* frame, const Sink& sink);
    bool configureResampler(const AVFrame* frame, const Sink& sink);
    bool convertBuffered(const uint8_t** data, int samples, int* made, const Sink& sink);
    bool drainResampler(const Sink& sink);
    Step finish(const Sink& sink);
    bool indexBeyondEnd() const;
    bool segmentBeyondEnd() const;

    std::function<bool()> stop;
    int openCode = 0;
    int infoCode = 0;
    int failCode = 0;
    AvInputPtr input;
    int streamIndex = -1;
    bool settled = true;
    AvCodecPtr decoder;
    AvPacketPtr packet;
    AvFramePtr decoded;
    AvFramePtr converted;
    int convertedCapacity = 0;

    AVSampleFormat outFormat = AV_SAMPLE_FMT_NONE;
    std::unique_ptr<AVChannelLayout, LayoutFreer> outLayout;
    int outRate = 0;

    std::unique_ptr<SwrContext, ResamplerFreer> resampler;
    std::unique_ptr<AVChannelLayout, LayoutFreer> inLayout;
    int inFormat = AV_SAMPLE_FMT_NONE;
    int inRate = 0;

    bool ended = false;
    bool damagedEnd = false;
    bool lastPacketCut = false;
    bool badPacket = false;
    int skipped = 0;
};
