#pragma once

#include <QByteArray>
#include <QSharedPointer>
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
    // start, however many have arrived) of a file of totalSize bytes, the length its server
    // states (negative: none stated). A box that reaches past that length, or past the
    // largest file there can be, is broken; media data that ends the file leaves no index
    // behind it. An index offset found lies within the stated length.
    static Walk walk(QIODevice& head, qint64 totalSize = -1);
    // Where the "moov" box ends in tail (bytes of the file from the end of its media
    // data on), counted from tail's start: -1 while it has not arrived whole, -2 when tail
    // holds no such box.
    static qint64 indexEnd(const QByteArray& tail);
    // The last byte that the range request for an index at offset of a file of totalSize
    // bytes asks for: at most maxIndexSize bytes, none past the file's end. -1 when offset
    // does not lie within the file.
    static qint64 rangeEnd(qint64 offset, qint64 totalSize);
    // The index that bytes hold, those of a file of totalSize bytes from offset on (the
    // answer to the range request): null while they hold no whole index, and when the
    // index would reach past totalSize.
    static QSharedPointer<const Mp4Index> fromRange(qint64 offset, const QByteArray& bytes, qint64 totalSize);

    // The index: offset and the bytes from there (one "moov" box whole, maybe with boxes
    // ahead of it), of a file of totalSize bytes, or as long as the bytes reach when that
    // is more. A negative offset counts as 0; bytes that would lie past the largest file
    // there can be are left out.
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
    // as its end. file is opened by its path, once, here: a PinnedFile's path for a file
    // of the program's folders. Null when file does not open. Any thread may read; each
    // reader is used by one at a time.
    ReaderPtr reader(const QString& file) const;

    // The most bytes fetched for an index.
    static constexpr qint64 maxIndexSize = 64 * 1024 * 1024;

private:
    qint64 at;
    QByteArray bytes;
    qint64 total;
};
