#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QIODevice;
struct AVIOContext;

// The index ("moov" box) of an MP4 file that lies behind its media data, held apart from
// the file's download: a download reads from the start, so such a file tells nothing
// until it is complete. With the index fetched on its own, the start of the download and
// the index read as one file of the resource's length (reader()), and FFmpeg finds the
// streams and the first pictures as soon as these have arrived.
class Mp4Index
{
public:
    // What the top-level boxes at a file's start say.
    enum class Layout {
        Undecided,        // not enough bytes yet
        Elsewhere,        // not MP4, its index comes first, or no index to fetch
        AfterMediaData,   // the index lies behind the media data, from indexOffset on
    };
    struct Walk
    {
        Layout layout = Layout::Undecided;
        qint64 indexOffset = -1;
    };
    // Walks the top-level boxes from the start of head (the bytes of a file from its
    // start, however many have arrived).
    static Walk walk(QIODevice& head);
    // Where the "moov" box ends in tail (bytes of the file from the end of its media
    // data on), counted from tail's start: -1 while it has not arrived whole, -2 when tail
    // holds no such box.
    static qint64 indexEnd(const QByteArray& tail);

    // The index: offset and the bytes from there (one "moov" box whole, maybe with boxes
    // ahead of it), of a file of totalSize bytes.
    Mp4Index(qint64 offset, const QByteArray& bytes, qint64 totalSize);

    qint64 offset() const { return at; }
    qint64 size() const { return bytes.size(); }
    qint64 totalSize() const { return total; }

    struct ReaderFreer
    {
        void operator()(AVIOContext* reader) const;
    };
    using ReaderPtr = std::unique_ptr<AVIOContext, ReaderFreer>;
    // FFmpeg's reader of file (the download, maybe still growing) up to the index, and of
    // the index: one seekable file of totalSize() bytes. Bytes that have not arrived read
    // as its end. Null when file does not open. Any thread may read; each reader is used
    // by one at a time.
    ReaderPtr reader(const QString& file) const;

    // The most bytes fetched for an index.
    static constexpr qint64 maxIndexSize = 64 * 1024 * 1024;

private:
    qint64 at;
    QByteArray bytes;
    qint64 total;
};
