// The media probe and the thumbnail on arbitrary file bytes.
#include "engine/mediaprobe.h"
#include "fuzz/fuzzenvironment.h"

#include <QDir>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzEnvironment::setUpForMedia();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzEnvironment::dropLog();
    // Files shorter than the probe's minimums are never opened: the input is the start of
    // a download, and zeros stand for the rest that has arrived so far. The thumbnail is
    // only tried on what probes with a picture: its minimum is large, and opening that
    // much of nothing is slow.
    const QString path = QDir::tempPath() + "/media";
    QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    FuzzEnvironment::padTo(bytes, MediaProbe::minimumProbeSize);
    FuzzEnvironment::writeFile(path, bytes);
    MediaProbe probe(path);
    probe.probe();
    if (probe.width == 0)
        return 0;

    FuzzEnvironment::padTo(bytes, MediaProbe::minimumFrameSize);
    FuzzEnvironment::writeFile(path, bytes);
    FuzzEnvironment::grabThumbnail(probe);
    return 0;
}
