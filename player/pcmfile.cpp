#include "player/pcmfile.h"

#include "platform/apppaths.h"

#include <QFile>

#include <algorithm>
#include <cerrno>

namespace {

constexpr qint64 mib = 1024 * 1024;
// How much the file grows between two looks at the free space.
constexpr qint64 roomCheckStep = 4 * mib;

// The free space the decoded sound leaves on a disk of totalBytes: a download, a
// conversion or any other program writing to the same disk must not fail for a track
// that is only being listened to. 5 % of the disk, so that a small one still has room
// for the track, but at most 1 GiB, which is plenty for the others and leaves a large
// disk's space to the track; in whole MiB, as the message tells it.
qint64 reserveFor(qint64 totalBytes)
{
    return std::min<qint64>(1024 * mib, (totalBytes / 20 + mib - 1) / mib * mib);
}

} // namespace

PcmFile::~PcmFile()
{
    close();
}

bool PcmFile::create(const FolderHandle& folder)
{
    close();
    if (!folder.isOpen()) {
        error = "no private temporary folder";
        return false;
    }
    auto made = std::make_unique<QFile>();
    const int fd = folder.createUnnamed();
    if (fd < 0) {
        error = qt_error_string(errno);
        return false;
    }
    if (!FolderHandle::adopt(*made, fd, QIODevice::ReadWrite)) {
        error = made->errorString();
        return false;
    }
    file = std::move(made);
    error.clear();
    return true;
}

void PcmFile::close()
{
    if (file) {
        for (uchar* mapping : mappings)
            file->unmap(mapping);
        file->close();
        file.reset();
    }
    mappings.clear();
    writtenBytes = 0;
    roomEnd = 0;
    writeFailed = false;
}

bool PcmFile::write(qint64 offset, const void* data, qint64 bytes)
{
    if (!file || writeFailed || offset < 0 || offset > writtenBytes) {
        error = "not open for writing";
        return false;
    }
    if (offset + bytes > roomEnd && !haveRoom(offset + bytes)) {
        writeFailed = true;
        return false;
    }
    // Flushed at once: the bytes are read back through a mapping, and a failed write must
    // show here, where it can be told apart from what went before.
    if ((file->pos() == offset || file->seek(offset))
        && file->write(static_cast<const char*>(data), bytes) == bytes && file->flush()) {
        writtenBytes = std::max(writtenBytes, offset + bytes);
        return true;
    }
    error = file->errorString();
    writeFailed = true;
    return false;
}

bool PcmFile::haveRoom(qint64 end)
{
    qint64 freeBytes = 0;
    qint64 blockBytes = 0;
    qint64 totalBytes = 0;
    if (!AppPaths::diskSpace(file->handle(), freeBytes, blockBytes, totalBytes) || totalBytes <= 0) {
        // A file system that tells nothing: the writes find out for themselves.
        roomEnd = end + roomCheckStep;
        return true;
    }
    const qint64 reserve = reserveFor(totalBytes);
    // In whole blocks, as the disk gives them out (what is left of the file's last block,
    // already taken, comes on top).
    qint64 room = std::max<qint64>(0, freeBytes - reserve);
    if (blockBytes > 0)
        room -= room % blockBytes;
    if (end > writtenBytes + room) {
        error = QString("the disk's last %1 MiB are left free").arg(reserve / mib);
        return false;
    }
    roomEnd = writtenBytes + std::min(room, std::max(end - writtenBytes, roomCheckStep));
    return true;
}

quint8* PcmFile::mapWritten()
{
    if (!file || writtenBytes == 0) {
        error = "nothing to map";
        return nullptr;
    }
    uchar* mapping = file->map(0, writtenBytes);
    if (!mapping) {
        error = file->errorString();
        return nullptr;
    }
    mappings.push_back(mapping);
    return mapping;
}

void PcmFile::dropOldMappings()
{
    if (mappings.size() < 2)
        return;
    for (size_t i = 0; i + 1 < mappings.size(); ++i)
        file->unmap(mappings[i]);
    mappings.erase(mappings.begin(), mappings.end() - 1);
}
