// The walk over an MP4 file's top-level boxes against the length its server states, the
// range request for the index behind the media data and the index made of its answer, and
// the probe and the thumbnail reading a download's start and that index as one file.
#include "engine/mediaprobe.h"
#include "engine/mp4index.h"
#include "fuzz/fuzzenvironment.h"

#include <QBuffer>
#include <QDir>
#include <QtEndian>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzEnvironment::setUpForMedia();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzEnvironment::dropLog();
    // The first two bytes tell where the download's start ends and the answer to the
    // index's range request begins; the next eight, big-endian, the length the server
    // states (negative: none).
    const int header = 10;
    if (size < size_t(header))
        return 0;
    const int split = qMin<int>(data[0] | data[1] << 8, int(size) - header);
    const qint64 total = qFromBigEndian<qint64>(data + 2);
    QByteArray head(reinterpret_cast<const char*>(data) + header, split);
    const QByteArray answer(reinterpret_cast<const char*>(data) + header + split, int(size) - header - split);

    QBuffer device(&head);
    device.open(QIODevice::ReadOnly);
    const Mp4Index::Walk walk = Mp4Index::walk(device, total);
    device.close();
    const bool behind = walk.layout == Mp4Index::Layout::AfterMediaData;
    FuzzEnvironment::expect(behind ? walk.indexOffset >= 8 && (total < 0 || walk.indexOffset < total)
                                   : walk.indexOffset == -1,
                            "an index offset behind a box header and within the stated length, and only for "
                            "an index behind the media");
    const qint64 end = Mp4Index::indexEnd(answer);
    FuzzEnvironment::expect(end == -1 || end == -2 || (end >= 8 && end <= answer.size()),
                            "an index end within the bytes fetched");
    // Without a stated length nothing is fetched.
    if (!behind || total < 0)
        return 0;

    // The range asked for, from where the walk says the index begins, and what its answer
    // brings of it.
    const qint64 offset = walk.indexOffset;
    const qint64 last = Mp4Index::rangeEnd(offset, total);
    FuzzEnvironment::expect(last >= offset && last < total && last - offset < Mp4Index::maxIndexSize,
                            "a range from the index's offset, within the file and no longer than an index");
    const QByteArray range = answer.left(int(qMin<qint64>(answer.size(), last - offset + 1)));
    const QSharedPointer<const Mp4Index> index = Mp4Index::fromRange(offset, range, total);
    if (!index)
        return 0;
    FuzzEnvironment::expect(index->offset() == offset && index->size() <= total - offset
                                && index->totalSize() == total,
                            "an index where the walk put it, within the stated length");

    // Zeros stand for the rest of the start that has arrived so far; what lies behind the
    // index's offset is read from the index.
    const QString path = QDir::tempPath() + "/media";
    FuzzEnvironment::padTo(head, MediaProbe::minimumProbeSize);
    FuzzEnvironment::writeFile(path, head);
    MediaProbe probe(path);
    probe.index = index;
    probe.probe();
    if (probe.width == 0)
        return 0;
    FuzzEnvironment::padTo(head, MediaProbe::minimumFrameSize);
    FuzzEnvironment::writeFile(path, head);
    FuzzEnvironment::grabThumbnail(probe);
    return 0;
}
