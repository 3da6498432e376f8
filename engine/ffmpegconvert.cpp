#include "engine/ffmpegconvert.h"

#include "engine/audiodecoder.h"
#include "engine/avhelpers.h"
#include "engine/ffmpeglog.h"
#include "engine/log.h"
#include "engine/singletoncheck.h"
#include "engine/targetname.h"
#include "engine/task.h"
#include "engine/workingfile.h"
#include "platform/apppaths.h"
#include "platform/pinnedfile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

namespace {

FFMpegConvert* instancePtr = nullptr;

// Numbers the temporary copies of this process.
std::atomic<int> conversionCounter{0};

// The name of the copy a conversion reads, in the cache folder: "convert_md_<n>.dat", n
// being this process's id in ten digits followed by number, so that no two processes and
// no two conversions of one process use one name.
QString copyNameFor(int number)
{
    const QString n = QString("%1").arg(QCoreApplication::applicationPid(), 10, 10, QChar('0')) + QString::number(number);
    return QString(FFMpegConvert::copyFilePattern()).replace("*", n);
}

// Writes all of bytes through the descriptor fd; false, with errno set, when it can't.
bool writeAll(int fd, const char* bytes, qint64 size)
{
    for (qint64 done = 0; done < size;) {
        const ssize_t wrote = ::write(fd, bytes + done, size_t(size - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            if (wrote == 0)
                errno = ENOSPC;
            return false;
        }
        done += wrote;
    }
    return true;
}

// FFmpeg's output written through an open file's descriptor, never by a name: the MP3
// muxer comes back to the file's start for its info frame, so it seeks too.
int writeToDescriptor(void* opaque, uint8_t* bytes, int size)
{
    return writeAll(*static_cast<const int*>(opaque), reinterpret_cast<const char*>(bytes), size) ? size
                                                                                                   : AVERROR(errno);
}

int64_t seekDescriptor(void* opaque, int64_t offset, int whence)
{
    const int fd = *static_cast<const int*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat st;
        return fstat(fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
    }
    const off_t at = lseek(fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t(at);
}

// Frees an output context whose byte stream writes through a descriptor: the descriptor
// stays open, its owner's.
struct OutputCloser {
    void operator()(AVFormatContext* context) const
    {
        if (context->pb) {
            av_freep(&context->pb->buffer);
            avio_context_free(&context->pb);
        }
        avformat_free_context(context);
    }
};
struct FifoFreer {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};

// What ends a conversion early: the shutdown's abort or the caller's stop flag.
struct StopRequest
{
    const std::atomic<bool>& abort;
    const std::atomic<bool>* stop;

    bool raised() const { return abort.load() || (stop && stop->load()); }
};

// Logs that the working file part of target is no longer the file written: something
// else was put at its name. False.
bool partReplaced(const QString& target, const QString& part)
{
    Log() << "ERROR: Could not write file:" << target << "- the working file" << part << "was replaced";
    return false;
}

// Gives the finished part, in folder, the name target, or when a file of that name is
// there (one made while the task waited, say), the first free of the names the download
// page would offer in its place; no file is ever replaced. Only the very file written
// takes a name: something else put at the part's name meanwhile (the folder may be one
// others write in) is left where it was put. The name given goes to *written.
bool moveToFreeName(const FolderHandle& folder, const WorkingFile& part, const QString& target, int quality,
                    QString* written)
{
    int error = 0;
    QString tried;
    for (const QString& candidate : FFMpegConvert::resultNames(target, quality)) {
        const QString name = QFileInfo(candidate).fileName();
        if (folder.idOf(part.name()) != part.id())
            return partReplaced(target, part.path());
        if (folder.moveNoReplace(part.name(), name)) {
            // Swapped in the moment before: what was moved goes back where it was put.
            if (folder.idOf(name) != part.id()) {
                folder.moveNoReplace(name, part.name());
                return partReplaced(target, part.path());
            }
            if (candidate != target)
                Log() << "FFMpegConvert: a file named" << target << "is there already; written as" << candidate;
            if (written)
                *written = candidate;
            return true;
        }
        error = folder.isOpen() ? errno : folder.error();
        tried = candidate;
        if (error != EEXIST)
            break;
    }
    if (error == EEXIST)
        Log() << "ERROR: no free name for" << target << "- every name up to" << tried << "is taken";
    else
        Log() << "ERROR: Could not move" << part.path() << "to" << tried + ":" << qt_error_string(error);
    return false;
}

// What the tests' hook makes of step: an FFmpeg error code, or 0 (always in the program).
int systemFaultAt(FFMpegConvert::SystemStep step)
{
    return FFMpegConvert::systemFault ? FFMpegConvert::systemFault(step) : 0;
}

QString errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

// True for an FFmpeg error code that tells of the system (reading, memory, rights), not
// of what a file holds.
bool isSystemError(int code)
{
    for (int error : {EIO, ENOMEM, EACCES, EPERM, EMFILE, ENFILE, ESTALE, ENXIO, ENODEV, EBUSY, EINTR})
        if (code == AVERROR(error))
            return true;
    return false;
}

// Copies the file name in folder (at path from, for the log) through the descriptor out
// (a fresh file, to for the log), a megabyte at a time so that a stop request ends it
// promptly however large the file; a link at name is never followed. Only a file that
// is not there fails as the source: what can't be read, or changed its length while it
// was copied, is no fault of the media (Output). The caller removes a partial copy.
FFMpegConvert::Failure copyNew(const FolderHandle& folder, const QString& name, const QString& from, int out,
                               const QString& to, const StopRequest& request)
{
    using Failure = FFMpegConvert::Failure;
    const int in = folder.openFile(name, FolderHandle::Access::Read);
    if (in < 0) {
        const int error = folder.isOpen() ? errno : folder.error();
        Log() << "ERROR: Could not copy file:" << from << to << "-" << qt_error_string(error);
        return error == ENOENT ? Failure::Source : Failure::Output;
    }
    const auto sizeOf = [in] {
        struct stat st;
        return fstat(in, &st) == 0 ? qint64(st.st_size) : qint64(-1);
    };
    const qint64 size = sizeOf();
    qint64 copied = 0;
    std::vector<char> chunk(1 << 20);
    Failure failure = Failure::None;
    for (;;) {
        if (request.raised()) {
            Log() << "Conversion Error";
            failure = Failure::Stopped;
            break;
        }
        const int fault = systemFaultAt(FFMpegConvert::SystemStep::CopyRead);
        ssize_t got = -1;
        if (fault >= 0) {
            do
                got = ::read(in, chunk.data(), chunk.size());
            while (got < 0 && errno == EINTR);
        }
        QString why;
        if (got < 0)
            why = fault < 0 ? errorText(fault) : qt_error_string(errno);
        else if (got == 0 && copied != size)
            why = QString("its length changed from %1 to %2 bytes while it was copied").arg(size).arg(sizeOf());
        else if (got == 0)
            break;
        else if (!writeAll(out, chunk.data(), got))
            why = qt_error_string(errno);
        if (!why.isEmpty()) {
            Log() << "ERROR: Could not copy file:" << from << to << "-" << why;
            failure = Failure::Output;
            break;
        }
        copied += got;
    }
    ::close(in);
    return failure;
}

// Gives the conversion a file of its own to read, copyName in cache: another name of file
// (a hard link, which takes no room) where the file system allows, else a whole copy.
FFMpegConvert::Failure takeSource(const QString& file, const FolderHandle& cache, const QString& copyName,
                                  const StopRequest& request)
{
    const QString copyPath = cache.filePath(copyName);
    if (!cache.isOpen()) {
        Log() << "ERROR: Could not copy file:" << file << "- there is no cache folder";
        return FFMpegConvert::Failure::Output;
    }
    // A leftover of a process of the same id, long gone.
    cache.remove(copyName);
    const FolderHandle from = FolderHandle::of(file, cache);
    const QString name = QFileInfo(file).fileName();
    if (from.link(name, cache, copyName))
        return FFMpegConvert::Failure::None;
    const int out = cache.createFile(copyName);
    if (out < 0) {
        const int error = errno;
        Log() << "ERROR: Could not copy file:" << file << copyPath << "-" << qt_error_string(error);
        return FFMpegConvert::Failure::Output;
    }
    const FFMpegConvert::Failure copied = copyNew(from, name, file, out, copyPath, request);
    ::close(out);
    if (copied != FFMpegConvert::Failure::None)
        cache.remove(copyName);
    return copied;
}

// The rate the encoder takes that is nearest to rate (the higher one on a tie).
int nearestSampleRate(const AVCodec* codec, int rate)
{
    if (!codec->supported_samplerates)
        return rate;
    int best = 0;
    for (const int* r = codec->supported_samplerates; *r; ++r) {
        const int distance = std::abs(*r - rate);
        const int bestDistance = std::abs(best - rate);
        if (best == 0 || distance < bestDistance || (distance == bestDistance && *r > best))
            best = *r;
    }
    return best ? best : rate;
}

// The source's own sample format when the encoder takes it, else its planar form, else
// the encoder's first choice.
AVSampleFormat encoderSampleFormat(const AVCodec* codec, AVSampleFormat source)
{
    if (!codec->sample_fmts)
        return source;
    const AVSampleFormat planar = av_get_planar_sample_fmt(source);
    for (AVSampleFormat wanted : {source, planar}) {
        for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
            if (*f == wanted)
                return wanted;
        }
    }
    return codec->sample_fmts[0];
}

// One MP3 conversion: reads the sound track of a file through the decoder, which
// hands its samples over in the encoder's format; queues them and encodes them one
// encoder frame at a time into an MP3 file. Each step logs its own failure.
class Mp3Conversion
{
public:
    explicit Mp3Conversion(const StopRequest& request) : request(request) {}

    // Converts source into the fresh file open at the descriptor output, written through
    // it alone; target only names the file in the log.
    bool run(const QString& source, int output, const QString& target, int bitRate);

    // Lets go of the output (its descriptor stays open).
    void close() { out.reset(); }

    // Why run() gave false.
    FFMpegConvert::Failure failure() const
    {
        if (stopped())
            return FFMpegConvert::Failure::Stopped;
        if (systemFailed)
            return FFMpegConvert::Failure::Output;
        return cutShort ? FFMpegConvert::Failure::CutShort : FFMpegConvert::Failure::Source;
    }

private:
    bool stopped() const { return request.raised(); }

    bool openInput(const QString& source);
    bool openEncoder(int bitRate);
    bool openOutput(int output);
    bool readPackets();
    bool endsAsStated();
    bool queue(const uint8_t* const* planes, int samples);
    bool encodeQueued(bool finalFrame);
    bool encode(const AVFrame* frame);
    bool finishOutput();

    bool conversionError()
    {
        Log() << "Conversion Error";
        return false;
    }
    // A failure of the output file, with FFmpeg's error code.
    bool writeError(int code)
    {
        systemFailed = true;
        Log() << "ERROR: Could not write file:" << targetName << "-" << errorText(code);
        return false;
    }
    bool openError()
    {
        systemFailed = true;
        Log() << "ERROR: Could not open file:" << targetName;
        return false;
    }
    // A failure of the encoder, of memory or of reading: the system's, not the source's.
    bool systemError(const char* message, int code = 0)
    {
        systemFailed = true;
        if (code < 0)
            Log() << message << errorText(code);
        else
            Log() << message;
        return false;
    }

    const StopRequest& request;
    QString targetName;
    // The output file's descriptor, which FFmpeg's writes go through.
    int outputFd = -1;

    AudioDecoder decoder;
    AvCodecPtr encoder;
    std::unique_ptr<AVFormatContext, OutputCloser> out;
    std::unique_ptr<AVAudioFifo, FifoFreer> samplesQueue;
    AvPacketPtr encodedPacket{av_packet_alloc()};
    int frameSize = 0;
    bool shortLastFrame = false;
    int64_t samplesEncoded = 0;
    // The samples the decoder handed over, at the encoder's rate.
    int64_t samplesDecoded = 0;
    // A failure of the encoder or the output, logged where it happened.
    bool encodingFailed = false;
    // A failure that is not the source's: of the output file, the encoder, memory or
    // reading.
    bool systemFailed = false;
    // The source's sound ends well before its stated length.
    bool cutShort = false;
};

bool Mp3Conversion::run(const QString& source, int output, const QString& target, int bitRate)
{
    targetName = target;
    if (!encodedPacket)
        return systemError("Conversion Error", AVERROR(ENOMEM));
    if (!openInput(source) || !openEncoder(bitRate) || !openOutput(output))
        return false;
    if (!readPackets() || !endsAsStated())
        return false;
    if (decoder.skippedPackets() > 0)
        Log() << "Packets that did not decode, skipped:" << decoder.skippedPackets();

    // The last short frame, then the encoder's own delayed tail.
    if (!encodeQueued(true) || !encode(nullptr))
        return false;
    if (samplesEncoded == 0)
        return conversionError();
    if (!finishOutput())
        return false;
    return stopped() ? conversionError() : true;
}

bool Mp3Conversion::openInput(const QString& source)
{
    switch (decoder.open(QFile::encodeName(source), [this] { return stopped(); })) {
    case AudioDecoder::Opened::Ok:
        return true;
    case AudioDecoder::Opened::OpenFailed:
        if (isSystemError(decoder.openResult()))
            return systemError("ERROR: av_open_input_file", decoder.openResult());
        Log() << "ERROR: av_open_input_file" << decoder.openResult();
        return false;
    case AudioDecoder::Opened::NoStreamInfo:
        if (isSystemError(decoder.infoResult()))
            return systemError("ERROR: av_find_stream_info", decoder.infoResult());
        Log() << "ERROR: av_find_stream_info";
        return false;
    case AudioDecoder::Opened::NoAudio:
        Log() << "ERROR: audioStream==-1";
        return false;
    case AudioDecoder::Opened::NoDecoder:
        Log() << "ERROR: Unsupported Codec";
        return false;
    case AudioDecoder::Opened::UnsupportedRate:
        Log() << "ERROR: Unsupported Sample Rate" << decoder.sampleRate();
        return false;
    case AudioDecoder::Opened::DecoderFailed:
        // A decoder that does not open is a decoding failure, unless memory ran out.
        if (isSystemError(decoder.failureResult()))
            return systemError("Conversion Error", decoder.failureResult());
        break;
    }
    return conversionError();
}

bool Mp3Conversion::openEncoder(int bitRate)
{
    const AVCodec* codec = nullptr;
    if (systemFaultAt(FFMpegConvert::SystemStep::FindEncoder) == 0) {
        codec = avcodec_find_encoder_by_name("libmp3lame");
        if (!codec)
            codec = avcodec_find_encoder(AV_CODEC_ID_MP3);
    }
    if (!codec)
        return systemError("ERROR: Not found codec.");
    encoder.reset(avcodec_alloc_context3(codec));
    if (!encoder)
        return systemError("ERROR: Not found codec.", AVERROR(ENOMEM));
    const int sourceRate = decoder.sampleRate();
    const int sourceChannels = decoder.channelCount();
    if (sourceChannels <= 0) {
        Log() << "ERROR: Could not open codec.";
        return false;
    }
    // The encoder takes mono or stereo only: more channels are mixed down to two.
    av_channel_layout_default(&encoder->ch_layout, sourceChannels == 1 ? 1 : 2);
    encoder->bit_rate = bitRate;
    encoder->sample_rate = nearestSampleRate(codec, sourceRate);
    encoder->sample_fmt = encoderSampleFormat(codec, decoder.sampleFormat());
    encoder->time_base = AVRational{1, encoder->sample_rate};
    const int fault = systemFaultAt(FFMpegConvert::SystemStep::OpenEncoder);
    const int opened = fault < 0 ? fault : avcodec_open2(encoder.get(), codec, nullptr);
    if (opened < 0)
        return systemError("ERROR: Could not open codec.", opened);
    frameSize = encoder->frame_size > 0 ? encoder->frame_size : 1152;
    shortLastFrame = encoder->frame_size <= 0
        || (codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE));
    samplesQueue.reset(av_audio_fifo_alloc(encoder->sample_fmt, encoder->ch_layout.nb_channels, frameSize * 2));
    if (!samplesQueue)
        return systemError("ERROR: Could not open codec.", AVERROR(ENOMEM));
    if (!decoder.setOutput(encoder->sample_fmt, encoder->ch_layout.nb_channels, encoder->sample_rate))
        return systemError("ERROR: Could not open codec.");
    return true;
}

bool Mp3Conversion::openOutput(int output)
{
    AVFormatContext* context = nullptr;
    if (avformat_alloc_output_context2(&context, nullptr, "mp3", nullptr) < 0 || !context)
        return openError();
    out.reset(context);
    AVStream* stream = avformat_new_stream(context, nullptr);
    if (!stream || avcodec_parameters_from_context(stream->codecpar, encoder.get()) < 0)
        return openError();
    outputFd = output;
    const int bufferSize = 64 * 1024;
    auto* buffer = static_cast<unsigned char*>(av_malloc(bufferSize));
    context->pb = buffer ? avio_alloc_context(buffer, bufferSize, 1, &outputFd, nullptr, writeToDescriptor,
                                              seekDescriptor)
                         : nullptr;
    if (!context->pb) {
        av_free(buffer);
        return writeError(AVERROR(ENOMEM));
    }
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    stream->time_base = encoder->time_base;
    // A bare MP3 stream: no ID3 tag, only the leading info frame that carries the exact
    // length (encoder delay and padding) for players.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "id3v2_version", "0", 0);
    const int written = avformat_write_header(context, &options);
    av_dict_free(&options);
    if (written < 0)
        return writeError(written);
    return true;
}

bool Mp3Conversion::readPackets()
{
    const AudioDecoder::Sink sink = [this](const uint8_t* const* planes, int samples) {
        return queue(planes, samples);
    };
    for (;;) {
        if (stopped())
            return conversionError();
        const int fault = systemFaultAt(FFMpegConvert::SystemStep::DecodeRead);
        switch (fault < 0 ? AudioDecoder::Step::ReadError : decoder.step(sink)) {
        case AudioDecoder::Step::Audio:
        case AudioDecoder::Step::OtherPacket:
            break;
        case AudioDecoder::Step::End:
            return true;
        case AudioDecoder::Step::ReadError:
            // The file could not be read on (or the read was given up on a stop).
            return systemError("ERROR: Could not read the media:", fault < 0 ? fault : AVERROR(EIO));
        case AudioDecoder::Step::Failed:
            if (encodingFailed)
                return false;
            if (isSystemError(decoder.failureResult()))
                return systemError("Conversion Error", decoder.failureResult());
            return conversionError();
        }
    }
}

// False when the source ended damaged and its sound falls well short of the length the
// file states: its end is missing, and the result would be part of the song. Without a
// damaged end a short file is taken as it is (nothing tells a cut from a short one then),
// and so is one that states no length. Stated lengths are not exact (an encoder's delay
// and padding, a length estimated from the bit rate, a video track a little longer than
// the sound): only a shortfall of both more than 2 s and more than 5 % counts, so that
// neither a small rounding on a short clip nor an estimate that is off by a little on a
// long file fails.
bool Mp3Conversion::endsAsStated()
{
    const int64_t statedUs = decoder.audioDurationUs();
    if (!decoder.endedDamaged() || statedUs == AV_NOPTS_VALUE || statedUs <= 0)
        return true;
    const double stated = double(statedUs) / AV_TIME_BASE;
    const double decoded = double(samplesDecoded) / encoder->sample_rate;
    const double missing = stated - decoded;
    if (missing <= 2.0 || missing <= stated * 0.05)
        return true;
    cutShort = true;
    Log() << QString("ERROR: the media ends at %1 s of its %2 s: the file is cut short")
                 .arg(decoded, 0, 'f', 1)
                 .arg(stated, 0, 'f', 1);
    return false;
}

// Puts decoded samples at the queue's end and encodes every whole encoder frame it then
// holds.
bool Mp3Conversion::queue(const uint8_t* const* planes, int samples)
{
    auto* data = const_cast<void**>(reinterpret_cast<const void* const*>(planes));
    if (av_audio_fifo_write(samplesQueue.get(), data, samples) < samples) {
        encodingFailed = true;
        return systemError("Conversion Error", AVERROR(ENOMEM));
    }
    samplesDecoded += samples;
    encodingFailed = !encodeQueued(false);
    return !encodingFailed;
}

// Encodes whole frames from the queue's front; with finalFrame also the rest, as one
// short frame (or padded with silence where the encoder wants whole frames).
bool Mp3Conversion::encodeQueued(bool finalFrame)
{
    for (;;) {
        const int queued = av_audio_fifo_size(samplesQueue.get());
        if (queued <= 0 || (queued < frameSize && !finalFrame))
            return true;
        const int samples = std::min(queued, frameSize);
        const int fault = systemFaultAt(FFMpegConvert::SystemStep::Allocate);
        AvFramePtr frame(fault < 0 ? nullptr : av_frame_alloc());
        if (!frame)
            return systemError("Conversion Error", AVERROR(ENOMEM));
        frame->nb_samples = (samples < frameSize && !shortLastFrame) ? frameSize : samples;
        frame->format = encoder->sample_fmt;
        frame->sample_rate = encoder->sample_rate;
        int made = av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
        if (made >= 0)
            made = av_frame_get_buffer(frame.get(), 0);
        if (made < 0)
            return systemError("Conversion Error", made);
        if (frame->nb_samples > samples)
            av_samples_set_silence(frame->extended_data, samples, frame->nb_samples - samples,
                                   encoder->ch_layout.nb_channels, encoder->sample_fmt);
        if (av_audio_fifo_read(samplesQueue.get(), reinterpret_cast<void**>(frame->extended_data), samples) < samples)
            return systemError("Conversion Error");
        frame->pts = samplesEncoded;
        samplesEncoded += frame->nb_samples;
        if (!encode(frame.get()))
            return false;
    }
}

// Sends one frame (none: the end) to the encoder and writes every packet it gives back.
bool Mp3Conversion::encode(const AVFrame* frame)
{
    // The encoder takes the frames this conversion makes: whatever it refuses is no fault
    // of the source.
    const int sent = avcodec_send_frame(encoder.get(), frame);
    if (sent < 0)
        return systemError("Conversion Error", sent);
    AVStream* stream = out->streams[0];
    for (;;) {
        const int received = avcodec_receive_packet(encoder.get(), encodedPacket.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return true;
        if (received < 0)
            return systemError("Conversion Error", received);
        encodedPacket->stream_index = 0;
        av_packet_rescale_ts(encodedPacket.get(), encoder->time_base, stream->time_base);
        const int written = av_write_frame(out.get(), encodedPacket.get());
        av_packet_unref(encodedPacket.get());
        if (written < 0)
            return writeError(written);
    }
}

bool Mp3Conversion::finishOutput()
{
    const int trailer = av_write_trailer(out.get());
    if (trailer < 0)
        return writeError(trailer);
    avio_flush(out->pb);
    if (out->pb->error < 0)
        return writeError(out->pb->error);
    return true;
}

// Has the filled part written out to the disk before it takes its name: the download is
// removed once the result has it, and a power cut soon after must not leave an empty file
// under that name. False, logged, when the system can't.
bool syncPart(const WorkingFile& part, const QString& target)
{
    if (fsync(part.descriptor()) == 0)
        return true;
    const int error = errno;
    Log() << "ERROR: Could not write file:" << target << "-" << qt_error_string(error);
    return false;
}

// Writes the result for target through a working file in folder, target's folder as the
// conversion opened it: claims it (WorkingFile), has write fill it through its
// descriptor, has it written out to the disk (syncPart), and gives it target's name or a
// free one beside it (moveToFreeName), which the folder is then written out with too.
// *identity gets the result's identity. The working file goes when anything fails.
template <typename PartWriter>
FFMpegConvert::Failure writeToFreeName(const FolderHandle& folder, const QString& target, int quality,
                                       QString* written, QByteArray* identity, PartWriter write)
{
    WorkingFile part(folder, target);
    if (part.descriptor() < 0)
        return FFMpegConvert::Failure::Output;
    if (FFMpegConvert::workingFileMade)
        FFMpegConvert::workingFileMade(part.path());
    FFMpegConvert::Failure failure = write(part);
    if (failure == FFMpegConvert::Failure::None && !syncPart(part, target))
        failure = FFMpegConvert::Failure::Output;
    if (failure != FFMpegConvert::Failure::None)
        return failure;
    if (!moveToFreeName(folder, part, target, quality, written))
        return FFMpegConvert::Failure::Output;
    part.movedAway();
    if (identity)
        *identity = part.identity();
    if (!folder.sync()) {
        // The result is complete under its name; only a power cut right now could still
        // lose the name.
        const int error = errno;
        Log() << "ERROR: Could not write the folder of" << target << "to the disk:" << qt_error_string(error);
    }
    return failure;
}

} // namespace

void FFMpegConvert::create()
{
    QUILLMOOR_CHECK(!instancePtr);
    // From here on FFmpeg's own messages go to the log, not to the terminal.
    FFmpegLog::install();
    instancePtr = new FFMpegConvert;
}

FFMpegConvert* FFMpegConvert::instance()
{
    QUILLMOOR_CHECK(instancePtr);
    return instancePtr;
}

void FFMpegConvert::destroy()
{
    QUILLMOOR_CHECK(instancePtr);
    delete instancePtr;
    instancePtr = nullptr;
}

QStringList FFMpegConvert::resultNames(const QString& target, int quality)
{
    QStringList names{target};
    const QFileInfo info(target);
    const QString extension = TargetName::extension(quality);
    QString name = info.fileName();
    // A target that does not end in the quality's extension has no series.
    if (!name.endsWith(extension))
        return names;
    name.chop(extension.size());
    for (int k = 2; k <= TargetName::lastNumber; ++k)
        names.append(info.path() + "/" + TargetName::numbered(name, k, quality) + extension);
    return names;
}

QString FFMpegConvert::copyFilePattern()
{
    return "convert_md_*.dat";
}

int FFMpegConvert::bitRateForQuality(int quality)
{
    switch (quality) {
    case Task::Normal:
        return 128000;
    case Task::High:
        return 192000;
    default:
        return 64000;
    }
}

std::function<int(FFMpegConvert::SystemStep)> FFMpegConvert::systemFault;
std::function<void(const QString&)> FFMpegConvert::workingFileMade;

bool FFMpegConvert::convert(const QString& file, const QString& newFile, int quality,
                            const std::atomic<bool>* stop, QString* written, Failure* failure,
                            const std::function<void()>& sourceDone, QByteArray* writtenIdentity)
{
    const int number = ++conversionCounter;
    Log() << "FFMpegConvert::convert Start";
    Log() << "file: " << file;
    Log() << "new file: " << newFile;
    Log() << "quality: " << quality;

    // Everything beside the target goes through its folder, opened once, here: whatever
    // its path leads to later, the result goes where the folder was.
    const FolderHandle folder = FolderHandle::open(QFileInfo(newFile).path());
    const FolderHandle cache = AppPaths::cacheFolder();
    const StopRequest request{abort, stop};
    bool sourceRead = false;
    const auto doneWithSource = [&] {
        if (!sourceRead && sourceDone)
            sourceDone();
        sourceRead = true;
    };
    Failure why = Failure::None;
    if (quality == Task::Video) {
        // A copy of file, at newFile or a free name beside it once the copy is complete.
        why = writeToFreeName(folder, newFile, quality, written, writtenIdentity, [&](const WorkingFile& part) {
            const Failure copied = copyNew(FolderHandle::of(file, cache), QFileInfo(file).fileName(), file,
                                           part.descriptor(), part.path(), request);
            doneWithSource();
            return copied;
        });
    } else {
        // Decoding reads a file of its own: another name of the download where the file
        // system allows, else a copy. The download stays untouched either way, and may be
        // removed meanwhile.
        const QString copyName = copyNameFor(number);
        why = takeSource(file, cache, copyName, request);
        doneWithSource();
        Log() << "file_path: " << cache.filePath(copyName);
        if (why == Failure::None) {
            // The copy is opened once, through the cache folder, and the decoder reads that
            // open file: whatever the folder's path leads to by now, it is the copy just
            // made. A copy of the conversion's own that can't be opened is no fault of the
            // media.
            const PinnedFile copy(cache, copyName);
            if (!copy.isOpen()) {
                Log() << "ERROR: Could not open file:" << cache.filePath(copyName) << "-"
                      << qt_error_string(copy.error());
                why = Failure::Output;
            } else {
                why = writeToFreeName(folder, newFile, quality, written, writtenIdentity, [&](const WorkingFile& part) {
                    Mp3Conversion conversion(request);
                    const bool converted =
                        conversion.run(copy.path(), part.descriptor(), newFile, bitRateForQuality(quality));
                    conversion.close();
                    return converted ? Failure::None : conversion.failure();
                });
            }
            cache.remove(copyName);
            if (why == Failure::None)
                Log() << "FFMpegConvert::convert End Ok";
        }
    }
    // A conversion that ended before it read file is done with it too.
    doneWithSource();
    if (failure)
        *failure = why;
    return why == Failure::None;
}
