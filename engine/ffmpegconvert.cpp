#include "engine/ffmpegconvert.h"

#include "engine/audiodecoder.h"
#include "engine/avhelpers.h"
#include "engine/ffmpeglog.h"
#include "engine/log.h"
#include "engine/md5.h"
#include "engine/singletoncheck.h"
#include "engine/targetname.h"
#include "engine/task.h"
#include "platform/apppaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

namespace {

FFMpegConvert* instancePtr = nullptr;

// Numbers the temporary copies: the first conversion of a run uses convert_md_1.dat.
std::atomic<int> conversionCounter{0};

struct OutputCloser {
    void operator()(AVFormatContext* context) const
    {
        if (context->pb)
            avio_closep(&context->pb);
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

// The start of the short hidden names beside target that stand for it:
// "<folder>/." and the MD5 digest of target's file name.
QString hiddenStemFor(const QFileInfo& target)
{
    const QByteArray name = QFile::encodeName(target.fileName());
    return target.path() + "/." + QString::fromLatin1(md5(name.toStdString()).c_str());
}

// Where the result is written before it replaces target: beside it, so that the rename
// stays on one file system: "<target>.part", or a short hidden name when the suffix would
// push the name past the longest one a file system takes.
QString partPathFor(const QString& target)
{
    const QFileInfo info(target);
    if (QFile::encodeName(info.fileName()).size() + 5 <= AppPaths::maxFileNameBytes)
        return target + ".part";
    return hiddenStemFor(info) + ".part";
}

// The notes of the files conversions write to, in the private folder: "part_<MD5 digest
// of the target>.note".
const QString notePrefix = QStringLiteral("part_");
const QString noteSuffix = QStringLiteral(".note");

// The note, in the private folder, of the file a conversion into target writes to: the
// file's identity (AppPaths::fileIdentity), a line break, its path, a zero byte and
// target. A conversion that ends removes the note with the file; one that was killed
// leaves both, and the next conversion into target, or the task's removal, knows that
// file for its own.
QString partNoteFor(const QString& target)
{
    const QByteArray name = QFile::encodeName(target);
    return AppPaths::tempFile(notePrefix + QString::fromLatin1(md5(name.toStdString()).c_str()) + noteSuffix);
}

// True when part is a name a conversion into target writes to (see claimPartFor).
bool isPartNameOf(const QString& part, const QString& target)
{
    if (part == partPathFor(target))
        return true;
    const QString stem = hiddenStemFor(QFileInfo(target)) + "-";
    return part.startsWith(stem) && part.endsWith(".part") && !part.mid(stem.size()).contains('/');
}

// The targets conversions of this process write to right now, with the number of those
// conversions: what a killed conversion left for one of them is not looked at meanwhile.
QMutex activeMutex;
QHash<QString, int> activeTargets;

// Removes the note and the file an earlier conversion noted in it, the file only when
// everything matches: the note is the one for its target (and for target, when given),
// the path is a name a conversion into that target writes to, and the file there is still
// the very file the conversion made. A note that can't be read in full, or one of an
// older form without the birth time, only goes: the file stays.
void removeNotedPart(const QString& note, const QString& target)
{
    QFile file(note);
    if (note.isEmpty() || !AppPaths::openPrivateFile(file, QIODevice::ReadOnly))
        return;
    const QByteArray noted = file.read(16384);
    file.close();
    QFile::remove(note);
    const int end = noted.indexOf('\n');
    const int split = noted.indexOf('\0', end + 1);
    if (end <= 0 || split < 0)
        return;
    const QString part = QFile::decodeName(noted.mid(end + 1, split - end - 1));
    const QString notedTarget = QFile::decodeName(noted.mid(split + 1));
    if ((!target.isEmpty() && notedTarget != target) || partNoteFor(notedTarget) != note
        || !isPartNameOf(part, notedTarget))
        return;
    if (AppPaths::fileIdentity(part) == noted.left(end))
        QFile::remove(part);
}

// Makes the empty file beside target that the result is written to before it takes its
// name: the usual name (partPathFor), or when something of anyone else's is there (a
// browser's unfinished download, say), a fresh hidden name; what is there is never
// touched. What a killed conversion into target left is removed first. The file is noted
// in note, when its file system tells what identifies it for good (else a killed
// conversion's file stays: nothing could tell it from a user's file of that name later).
// Empty on failure.
QString claimPartFor(const QString& target, const QString& note)
{
    removeNotedPart(note, target);
    QString part = partPathFor(target);
    const QString stem = hiddenStemFor(QFileInfo(target)) + "-";
    bool made = false;
    int error = 0;
    for (int attempt = 0; attempt < 100 && !made; ++attempt) {
        if (attempt > 0)
            part = stem + QString::number(QRandomGenerator::global()->generate64(), 36) + ".part";
        made = AppPaths::createNew(part);
        error = errno;
        if (!made && error != EEXIST)
            break;
    }
    if (!made) {
        Log() << "ERROR: Could not open file:" << target << "- can't make" << part + ":" << qt_error_string(error);
        return QString();
    }
    const QByteArray identity = AppPaths::fileIdentity(part);
    QFile file(note);
    if (!identity.isEmpty() && !note.isEmpty()
        && AppPaths::openPrivateFile(file, QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(identity + '\n' + QFile::encodeName(part) + '\0' + QFile::encodeName(target));
        file.close();
    }
    return part;
}

// Gives the finished part the name target, or when a file of that name is there (one
// made while the task waited, say), the first free of the names the download page would
// offer in its place; no file is ever replaced. The name given goes to *written. On
// failure part is removed.
bool moveToFreeName(const QString& part, const QString& target, int quality, QString* written)
{
    const QFileInfo info(target);
    const QString extension = TargetName::extension(quality);
    QString name = info.fileName();
    if (name.endsWith(extension))
        name.chop(extension.size());
    else
        name.clear();
    int error = 0;
    QString tried;
    for (int k = 1; k <= TargetName::lastNumber; ++k) {
        QString candidate = target;
        if (k > 1) {
            // A target that does not end in the quality's extension has no series.
            if (name.isEmpty())
                break;
            candidate = info.path() + "/" + TargetName::numbered(name, k, quality) + extension;
        }
        if (AppPaths::moveNoReplace(part, candidate)) {
            if (k > 1)
                Log() << "FFMpegConvert: a file named" << target << "is there already; written as" << candidate;
            if (written)
                *written = candidate;
            return true;
        }
        error = errno;
        tried = candidate;
        if (error != EEXIST)
            break;
    }
    QFile::remove(part);
    if (error == EEXIST)
        Log() << "ERROR: no free name for" << target << "- every name up to" << tried << "is taken";
    else
        Log() << "ERROR: Could not move" << part << "to" << tried + ":" << qt_error_string(error);
    return false;
}

// Copies from to to (which must not exist, unless mode says otherwise), a megabyte at a
// time so that a stop request ends it promptly however large the file; a partial copy is
// removed. Tells what failed: reading from (Source) or writing to (Output).
FFMpegConvert::Failure copyNew(const QString& from, const QString& to, const StopRequest& request,
                               QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::NewOnly)
{
    using Failure = FFMpegConvert::Failure;
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly)) {
        Log() << "ERROR: Could not copy file:" << from << to << "-" << in.errorString();
        return Failure::Source;
    }
    if (!out.open(mode)) {
        Log() << "ERROR: Could not copy file:" << from << to << "-" << out.errorString();
        return Failure::Output;
    }
    std::vector<char> chunk(1 << 20);
    for (;;) {
        if (request.raised()) {
            out.remove();
            Log() << "Conversion Error";
            return Failure::Stopped;
        }
        const qint64 got = in.read(chunk.data(), qint64(chunk.size()));
        if (got == 0 && out.flush())
            return Failure::None;
        const bool readFailed = got < 0;
        if (readFailed || got == 0 || out.write(chunk.data(), got) != got) {
            const QString why = readFailed ? in.errorString() : out.errorString();
            out.remove();
            Log() << "ERROR: Could not copy file:" << from << to << "-" << why;
            return readFailed ? Failure::Source : Failure::Output;
        }
    }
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

    // Converts source into output (a fresh file); target only names the file in the log.
    bool run(const QString& source, const QString& output, const QString& target, int bitRate);

    // Closes the output file, so that it can be renamed or removed.
    void close() { out.reset(); }

    // Why run() gave false.
    FFMpegConvert::Failure failure() const
    {
        if (stopped())
            return FFMpegConvert::Failure::Stopped;
        if (outputFailed)
            return FFMpegConvert::Failure::Output;
        return cutShort ? FFMpegConvert::Failure::CutShort : FFMpegConvert::Failure::Source;
    }

private:
    bool stopped() const { return request.raised(); }

    bool openInput(const QString& source);
    bool openEncoder(int bitRate);
    bool openOutput(const QString& output);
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
        outputFailed = true;
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(code, text, sizeof text);
        Log() << "ERROR: Could not write file:" << targetName << "-" << text;
        return false;
    }
    bool openError()
    {
        outputFailed = true;
        Log() << "ERROR: Could not open file:" << targetName;
        return false;
    }

    const StopRequest& request;
    QString targetName;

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
    // A failure to make or write the output file.
    bool outputFailed = false;
    // The source's sound ends well before its stated length.
    bool cutShort = false;
};

bool Mp3Conversion::run(const QString& source, const QString& output, const QString& target, int bitRate)
{
    targetName = target;
    if (!encodedPacket)
        return conversionError();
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
        Log() << "ERROR: av_open_input_file" << decoder.openResult();
        return false;
    case AudioDecoder::Opened::NoStreamInfo:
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
        // A decoder that does not open is a decoding failure.
        break;
    }
    return conversionError();
}

bool Mp3Conversion::openEncoder(int bitRate)
{
    const AVCodec* codec = avcodec_find_encoder_by_name("libmp3lame");
    if (!codec)
        codec = avcodec_find_encoder(AV_CODEC_ID_MP3);
    if (!codec) {
        Log() << "ERROR: Not found codec.";
        return false;
    }
    encoder.reset(avcodec_alloc_context3(codec));
    if (!encoder) {
        Log() << "ERROR: Not found codec.";
        return false;
    }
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
    if (avcodec_open2(encoder.get(), codec, nullptr) < 0) {
        Log() << "ERROR: Could not open codec.";
        return false;
    }
    frameSize = encoder->frame_size > 0 ? encoder->frame_size : 1152;
    shortLastFrame = encoder->frame_size <= 0
        || (codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE));
    samplesQueue.reset(av_audio_fifo_alloc(encoder->sample_fmt, encoder->ch_layout.nb_channels, frameSize * 2));
    if (!samplesQueue
        || !decoder.setOutput(encoder->sample_fmt, encoder->ch_layout.nb_channels, encoder->sample_rate)) {
        Log() << "ERROR: Could not open codec.";
        return false;
    }
    return true;
}

bool Mp3Conversion::openOutput(const QString& output)
{
    AVFormatContext* context = nullptr;
    if (avformat_alloc_output_context2(&context, nullptr, "mp3", nullptr) < 0 || !context)
        return openError();
    out.reset(context);
    AVStream* stream = avformat_new_stream(context, nullptr);
    if (!stream || avcodec_parameters_from_context(stream->codecpar, encoder.get()) < 0)
        return openError();
    const int opened = avio_open(&context->pb, QFile::encodeName(output).constData(), AVIO_FLAG_WRITE);
    if (opened < 0)
        return writeError(opened);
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
        switch (decoder.step(sink)) {
        case AudioDecoder::Step::Audio:
        case AudioDecoder::Step::OtherPacket:
            break;
        case AudioDecoder::Step::End:
            return true;
        case AudioDecoder::Step::ReadError:
            return conversionError();
        case AudioDecoder::Step::Failed:
            return encodingFailed ? false : conversionError();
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
        return conversionError();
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
        AvFramePtr frame(av_frame_alloc());
        if (!frame)
            return conversionError();
        frame->nb_samples = (samples < frameSize && !shortLastFrame) ? frameSize : samples;
        frame->format = encoder->sample_fmt;
        frame->sample_rate = encoder->sample_rate;
        if (av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout) < 0
            || av_frame_get_buffer(frame.get(), 0) < 0)
            return conversionError();
        if (frame->nb_samples > samples)
            av_samples_set_silence(frame->extended_data, samples, frame->nb_samples - samples,
                                   encoder->ch_layout.nb_channels, encoder->sample_fmt);
        if (av_audio_fifo_read(samplesQueue.get(), reinterpret_cast<void**>(frame->extended_data), samples) < samples)
            return conversionError();
        frame->pts = samplesEncoded;
        samplesEncoded += frame->nb_samples;
        if (!encode(frame.get()))
            return false;
    }
}

// Sends one frame (none: the end) to the encoder and writes every packet it gives back.
bool Mp3Conversion::encode(const AVFrame* frame)
{
    if (avcodec_send_frame(encoder.get(), frame) < 0)
        return conversionError();
    AVStream* stream = out->streams[0];
    for (;;) {
        const int received = avcodec_receive_packet(encoder.get(), encodedPacket.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return true;
        if (received < 0)
            return conversionError();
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
    const int error = out->pb->error;
    const int closed = avio_closep(&out->pb);
    if (error < 0 || closed < 0)
        return writeError(error < 0 ? error : closed);
    return true;
}

// Has the filled part written out to the disk before it takes its name: the download is
// removed once the result has it, and a power cut soon after must not leave an empty file
// under that name. False, logged, when the system can't.
bool syncPart(const QString& part, const QString& target)
{
    if (AppPaths::syncFile(part))
        return true;
    const int error = errno;
    Log() << "ERROR: Could not write file:" << target << "-" << qt_error_string(error);
    return false;
}

// Writes the result for target through a part file: claims the part (claimPartFor), has
// write fill it, has it written out to the disk (syncPart), and gives it target's name or
// a free one beside it (moveToFreeName), which the folder is then written out with too.
// The part is removed when anything fails, and the note goes in any case.
template <typename PartWriter>
FFMpegConvert::Failure writeToFreeName(const QString& target, int quality, QString* written, PartWriter write)
{
    {
        QMutexLocker lock(&activeMutex);
        ++activeTargets[target];
    }
    const QString note = partNoteFor(target);
    const QString part = claimPartFor(target, note);
    FFMpegConvert::Failure failure = FFMpegConvert::Failure::Output;
    if (!part.isEmpty()) {
        failure = write(part);
        if (failure == FFMpegConvert::Failure::None && !syncPart(part, target))
            failure = FFMpegConvert::Failure::Output;
        if (failure != FFMpegConvert::Failure::None) {
            QFile::remove(part);
        } else if (!moveToFreeName(part, target, quality, written)) {
            failure = FFMpegConvert::Failure::Output;
        } else if (!AppPaths::syncFolder(QFileInfo(target).path())) {
            // The result is complete under its name; only a power cut right now could
            // still lose the name.
            const int error = errno;
            Log() << "ERROR: Could not write the folder of" << target << "to the disk:" << qt_error_string(error);
        }
    }
    QFile::remove(note);
    QMutexLocker lock(&activeMutex);
    if (--activeTargets[target] == 0)
        activeTargets.remove(target);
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

bool FFMpegConvert::convert(const QString& file, const QString& newFile, int quality,
                            const std::atomic<bool>* stop, QString* written, Failure* failure)
{
    const int number = ++conversionCounter;
    Log() << "FFMpegConvert::convert Start";
    Log() << "file: " << file;
    Log() << "new file: " << newFile;
    Log() << "quality: " << quality;

    const StopRequest request{abort, stop};
    Failure why = Failure::None;
    if (quality == Task::Video) {
        // A copy of file, at newFile or a free name beside it once the copy is complete.
        why = writeToFreeName(newFile, quality, written, [&](const QString& part) {
            return copyNew(file, part, request, QIODevice::WriteOnly | QIODevice::ExistingOnly);
        });
    } else {
        // Decoding reads a file of its own: another name of the download (a hard link,
        // which takes no room) where the file system allows, else a copy. The download
        // stays untouched either way, and may be removed meanwhile.
        const QString copyPath =
            AppPaths::tempFile(QString(copyFilePattern()).replace("*", QString::number(number)));
        QFile::remove(copyPath);
        why = AppPaths::hardLink(file, copyPath) ? Failure::None : copyNew(file, copyPath, request);
        Log() << "file_path: " << copyPath;
        if (why == Failure::None) {
            why = writeToFreeName(newFile, quality, written, [&](const QString& part) {
                Mp3Conversion conversion(request);
                const bool converted = conversion.run(copyPath, part, newFile, bitRateForQuality(quality));
                conversion.close();
                return converted ? Failure::None : conversion.failure();
            });
            QFile::remove(copyPath);
            if (why == Failure::None)
                Log() << "FFMpegConvert::convert End Ok";
        }
    }
    if (failure)
        *failure = why;
    return why == Failure::None;
}

void FFMpegConvert::removeLeftOver(const QString& target)
{
    // Held through the removal: a conversion into target that begins meanwhile notes a
    // working file of its own, which must not be taken for the old one.
    QMutexLocker lock(&activeMutex);
    if (activeTargets.contains(target))
        return;
    removeNotedPart(partNoteFor(target), target);
}

void FFMpegConvert::removeLeftOversExcept(const QStringList& keptTargets)
{
    const QString dir = AppPaths::privateTempDir();
    if (dir.isEmpty())
        return;
    QSet<QString> kept;
    for (const QString& target : keptTargets)
        kept.insert(partNoteFor(target));
    QMutexLocker lock(&activeMutex);
    for (auto active = activeTargets.cbegin(); active != activeTargets.cend(); ++active)
        kept.insert(partNoteFor(active.key()));
    const QStringList notes = QDir(dir).entryList({notePrefix + "*" + noteSuffix}, QDir::Files | QDir::System);
    for (const QString& name : notes) {
        const QString note = dir + "/" + name;
        if (!kept.contains(note))
            removeNotedPart(note, QString());
    }
}
