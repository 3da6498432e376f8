#pragma once

#include "platform/folderhandle.h"

#include <QFile>
#include <QString>

#include <memory>
#include <vector>

// The decoded sound of the track being played, kept in a file with no name and read back
// through a memory mapping: a long track takes disk space as it is decoded, not memory,
// and the system writes its pages out and drops them when it needs the room.
//
// One thread writes and maps (the decoder); readers use only the newest mapping, and a
// mapping stays valid until dropOldMappings() after a newer one was made. Not thread-safe
// itself.
class PcmFile
{
public:
    PcmFile() = default;
    ~PcmFile();
    PcmFile(const PcmFile&) = delete;
    PcmFile& operator=(const PcmFile&) = delete;

    // Makes a new, empty file in folder, for this user only, closing any open one. It
    // never has a name there (FolderHandle::createUnnamed()), so that nothing is left
    // behind whatever becomes of the program. False, with errorString(), on failure.
    bool create(const FolderHandle& folder);
    // Unmaps and closes the file, which goes with it.
    void close();

    // Writes bytes at offset, at most just behind what is written. False when not all of
    // them could be written (a full disk), or when the file would grow into the reserve
    // of free space its disk keeps for everything else: the file takes no more writes from
    // then on, and written() counts only what went before.
    bool write(qint64 offset, const void* data, qint64 bytes);
    // The file's length: how far the writes have reached.
    qint64 written() const { return writtenBytes; }

    // A new mapping of everything written so far (written() bytes); null, with
    // errorString(), when nothing is written or the mapping fails. Earlier mappings stay.
    quint8* mapWritten();
    // Unmaps all mappings but the newest.
    void dropOldMappings();

    QString errorString() const { return error; }

private:
    // Whether the file may grow to end bytes without taking the disk's reserve; looks at
    // the disk and sets roomEnd. False, with error, when not.
    bool haveRoom(qint64 end);

    std::unique_ptr<QFile> file;
    std::vector<uchar*> mappings;
    qint64 writtenBytes = 0;
    // How far the file may grow before the free space is looked at again.
    qint64 roomEnd = 0;
    bool writeFailed = false;
    QString error;
};
