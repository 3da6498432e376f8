#include "player/pcmfile.h"

#include <QDir>
#include <QFile>

#include <algorithm>

PcmFile::~PcmFile()
{
    close();
}

bool PcmFile::create(const QString& folder)
{
    close();
    if (folder.isEmpty()) {
        error = "no private temporary folder";
        return false;
    }
    auto made = std::make_unique<QTemporaryFile>(QDir(folder).filePath("play_pcm_XXXXXX.raw"));
    if (!made->open()) {
        error = made->errorString();
        return false;
    }
    // The open file stays usable without its name; where a name can't go while the file
    // is open, it goes when the file is closed.
    if (QFile::remove(made->fileName()))
        made->setAutoRemove(false);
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
    writeFailed = false;
}

bool PcmFile::write(qint64 offset, const void* data, qint64 bytes)
{
    if (!file || writeFailed || offset < 0 || offset > writtenBytes) {
        error = "not open for writing";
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
