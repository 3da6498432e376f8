#include "engine/mp4index.h"

#include <QBuffer>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace {

// Boxes looked at before a walk gives up: a file with more of them ahead of its media
// data or its index is no file we fetch an index for.
const int maxBoxes = 64;

// One top-level box header.
struct Box
{
    enum State { Incomplete, Broken, Whole } state = Incomplete;
    QByteArray type;
    qint64 size = 0;   // header included; 0: the box runs to the file's end
};

// The header of the box at position of device; Incomplete while its bytes have not all
// arrived.
Box readBox(QIODevice& device, qint64 position)
{
    Box box;
    if (position > device.size() - 8 || !device.seek(position))
        return box;
    const QByteArray header = device.read(16);
    if (header.size() < 8)
        return box;
    const auto* bytes = reinterpret_cast<const uchar*>(header.constData());
    box.type = header.mid(4, 4);
    for (char c : box.type) {
        if (c < 0x20 || c > 0x7e) {
            box.state = Box::Broken;
            return box;
        }
    }
    const quint32 size = qFromBigEndian<quint32>(bytes);
    if (size == 1) {
        if (header.size() < 16)
            return box;
        const quint64 large = qFromBigEndian<quint64>(bytes + 8);
        if (large < 16 || large > quint64(std::numeric_limits<qint64>::max())) {
            box.state = Box::Broken;
            return box;
        }
        box.size = qint64(large);
    } else if (size != 0 && size < 8) {
        box.state = Box::Broken;
        return box;
    } else {
        box.size = size;
    }
    box.state = Box::Whole;
    return box;
}

// Where a box of size at position ends; -1 when that is beyond any file.
qint64 boxEnd(qint64 position, qint64 size)
{
    return size > std::numeric_limits<qint64>::max() - position ? -1 : position + size;
}

// What FFmpeg reads through a reader: the download's file up to the index, the index
// from there.
struct Source
{
    QFile head;
    qint64 at = 0;
    QByteArray bytes;
    qint64 total = 0;
    qint64 position = 0;
};

int readSource(void* opaque, uint8_t* buffer, int size)
{
    Source* source = static_cast<Source*>(opaque);
    if (size <= 0)
        return 0;
    if (source->position >= source->at) {
        const qint64 from = source->position - source->at;
        if (from >= source->bytes.size())
            return AVERROR_EOF;
        const int count = int(qMin<qint64>(size, source->bytes.size() - from));
        std::memcpy(buffer, source->bytes.constData() + from, size_t(count));
        source->position += count;
        return count;
    }
    // What has not arrived yet reads as the end, as the growing file itself would.
    const qint64 wanted = qMin<qint64>(size, source->at - source->position);
    if (source->position >= source->head.size() || !source->head.seek(source->position))
        return AVERROR_EOF;
    const qint64 got = source->head.read(reinterpret_cast<char*>(buffer), wanted);
    if (got <= 0)
        return AVERROR_EOF;
    source->position += got;
    return int(got);
}

int64_t seekSource(void* opaque, int64_t offset, int whence)
{
    Source* source = static_cast<Source*>(opaque);
    qint64 base = 0;
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return source->total;
    case SEEK_SET:
        break;
    case SEEK_CUR:
        base = source->position;
        break;
    case SEEK_END:
        base = source->total;
        break;
    default:
        return AVERROR(EINVAL);
    }
    if ((offset > 0 && base > std::numeric_limits<qint64>::max() - offset) || base + offset < 0)
        return AVERROR(EINVAL);
    source->position = base + offset;
    return source->position;
}

} // namespace

Mp4Index::Walk Mp4Index::walk(QIODevice& head, qint64 totalSize)
{
    Walk result;
    qint64 position = 0;
    for (int count = 0; count < maxBoxes; ++count) {
        const Box box = readBox(head, position);
        if (box.state == Box::Incomplete)
            return result;
        result.layout = Layout::Elsewhere;
        if (box.state == Box::Broken)
            return result;
        // An MP4 (or QuickTime) file starts with its type, or old ones with padding or
        // their media data.
        static const QByteArray firstTypes[] = {"ftyp", "wide", "free", "skip", "mdat"};
        if (count == 0 && std::find(std::begin(firstTypes), std::end(firstTypes), box.type) == std::end(firstTypes))
            return result;
        // An index first is read from the download as it comes; a fragmented file has
        // no index behind its data, nor has a file whose last box runs to its end.
        if (box.type == "moov" || box.type == "moof" || box.size == 0)
            return result;
        const qint64 end = boxEnd(position, box.size);
        if (end < 0 || (totalSize >= 0 && end > totalSize))
            return result;
        if (box.type == "mdat") {
            if (end == totalSize)
                return result;
            result.layout = Layout::AfterMediaData;
            result.indexOffset = end;
            return result;
        }
        result.layout = Layout::Undecided;
        position = end;
    }
    result.layout = Layout::Elsewhere;
    return result;
}

qint64 Mp4Index::indexEnd(const QByteArray& tail)
{
    QBuffer device;
    device.setData(tail);
    if (!device.open(QIODevice::ReadOnly))
        return -2;
    qint64 position = 0;
    for (int count = 0; count < maxBoxes; ++count) {
        const Box box = readBox(device, position);
        if (box.state == Box::Incomplete)
            return -1;
        // More media data or fragments: what follows is no index of ours.
        if (box.state == Box::Broken || box.size == 0 || box.type == "mdat" || box.type == "moof")
            return -2;
        const qint64 end = boxEnd(position, box.size);
        if (end < 0)
            return -2;
        if (box.type == "moov")
            return end <= tail.size() ? end : -1;
        position = end;
    }
    return -2;
}

qint64 Mp4Index::rangeEnd(qint64 offset, qint64 totalSize)
{
    if (offset < 0 || offset >= totalSize)
        return -1;
    return totalSize - offset > maxIndexSize ? offset + maxIndexSize - 1 : totalSize - 1;
}

QSharedPointer<const Mp4Index> Mp4Index::fromRange(qint64 offset, const QByteArray& bytes, qint64 totalSize)
{
    if (offset < 0 || offset > totalSize)
        return nullptr;
    const qint64 end = indexEnd(bytes);
    if (end < 0 || end > totalSize - offset)
        return nullptr;
    return QSharedPointer<const Mp4Index>(new Mp4Index(offset, bytes.left(int(end)), totalSize));
}

Mp4Index::Mp4Index(qint64 offset, const QByteArray& bytes, qint64 totalSize)
    : at(qMax<qint64>(offset, 0)),
      bytes(bytes.left(int(qMin<qint64>(bytes.size(), std::numeric_limits<qint64>::max() - at)))),
      total(qMax(totalSize, at + this->bytes.size()))
{
}

Mp4Index::ReaderPtr Mp4Index::reader(const QString& file) const
{
    std::unique_ptr<Source> source(new Source);
    source->head.setFileName(file);
    if (!source->head.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return nullptr;
    source->at = at;
    source->bytes = bytes;
    source->total = total;
    const int bufferSize = 32768;
    auto* buffer = static_cast<unsigned char*>(av_malloc(bufferSize));
    if (!buffer)
        return nullptr;
    AVIOContext* context = avio_alloc_context(buffer, bufferSize, 0, source.get(), readSource, nullptr, seekSource);
    if (!context) {
        av_free(buffer);
        return nullptr;
    }
    source.release();
    return ReaderPtr(context);
}

void Mp4Index::ReaderFreer::operator()(AVIOContext* reader) const
{
    if (!reader)
        return;
    delete static_cast<Source*>(reader->opaque);
    av_freep(&reader->buffer);
    avio_context_free(&reader);
}
