// The walk over an MP4 file's top-level boxes, the index fetched apart, and the probe and
// the thumbnail reading a download's start and such an index as one file.
#include "engine/mediaprobe.h"
#include "engine/mp4index.h"
#include "fuzz/fuzzenvironment.h"

#include <QBuffer>
#include <QDir>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzEnvironment::setUpForMedia();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzEnvironment::dropLog();
    // The first two bytes tell where the download's start ends and the index begins.
    if (size < 2)
        return 0;
    const int split = qMin<int>(data[0] | data[1] << 8, int(size) - 2);
    QByteArray head(reinterpret_cast<const char*>(data) + 2, split);
    const QByteArray tail(reinterpret_cast<const char*>(data) + 2 + split, int(size) - 2 - split);

    QBuffer device(&head);
    device.open(QIODevice::ReadOnly);
    const Mp4Index::Walk walk = Mp4Index::walk(device);
    device.close();
    FuzzEnvironment::expect(walk.layout == Mp4Index::Layout::AfterMediaData ? walk.indexOffset >= 8
                                                                          : walk.indexOffset == -1,
                            "an index offset behind a box header, and only for an index behind the media");
    const qint64 end = Mp4Index::indexEnd(tail);
    FuzzEnvironment::expect(end == -1 || end == -2 || (end >= 8 && end <= tail.size()),
                            "an index end within the bytes fetched");
    if (end < 0)
        return 0;

    // Zeros stand for the rest of the start that has arrived so far; the index lies right
    // behind it, in a file a little longer.
    const QString path = QDir::tempPath() + "/media";
    FuzzEnvironment::padTo(head, MediaProbe::minimumProbeSize);
    FuzzEnvironment::writeFile(path, head);
    MediaProbe probe(path);
    probe.index.reset(new Mp4Index(head.size(), tail.left(int(end)), head.size() + tail.size() + 1000));
    probe.probe();
    if (probe.width == 0)
        return 0;
    FuzzEnvironment::padTo(head, MediaProbe::minimumFrameSize);
    FuzzEnvironment::writeFile(path, head);
    probe.index.reset(new Mp4Index(head.size(), tail.left(int(end)), head.size() + tail.size() + 1000));
    FuzzEnvironment::grabThumbnail(probe);
    return 0;
}
