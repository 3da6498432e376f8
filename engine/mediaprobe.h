#pragma once

#include "engine/mp4index.h"

#include <QSharedPointer>
#include <QString>

#include <atomic>

class QImage;
class QPixmap;

// What the FFmpeg libraries tell about a media file that may still be growing: its
// length, its sound track and its picture size, and a small picture of its video.
// Only what is already on disk is read, and the index of an MP4 file when it has been
// fetched apart (index). Each probe and grab opens the file once, through its folder
// (PinnedFile: a download in the run's cache folder is read there, whatever the folder's
// path leads to meanwhile), and reads that open file alone; FFmpeg tells its container by
// its content, not by its name.
class MediaProbe
{
public:
    explicit MediaProbe(const QString& file);

    // Fills the fields from the file's container; true when the file has an audio stream
    // that can be decoded (its sample rate and channels known; a bit rate of 0 means
    // unknown) and a picture, so that a format can be made of it. The fields keep what was
    // read either way: without an audio stream, the audio defaults below. A file that is
    // not complete (its download goes on) also gives false while the sound track it tells
    // of may change as more of it comes, so that it tells of the track that is converted.
    bool probe(bool complete = true);

    // Decodes the start of file's video (probe() need not run first): the pictures of its
    // first thumbnailSeconds, or as many as the first thumbnailPackets packets of the video
    // hold, whichever end first; the file's other packets (sound ahead of the first
    // picture) are read up to thumbnailOtherPackets. Puts the last of them, scaled to thumbnailWidth x
    // thumbnailHeight, into picture; on false the picture is left as it was. Any thread may
    // grab into an image; a stop flag that gets set ends the decoding early, with false. A
    // file still growing is opened only from minimumFrameSize on; a complete one (its
    // download has ended) whatever its size.
    bool grabFrame(QImage& picture, const std::atomic<bool>* stop = nullptr, bool complete = false) const;
    // The same into a pixmap, for the GUI thread.
    bool grabFrame(QPixmap& picture) const;

    static constexpr int thumbnailWidth = 120;
    static constexpr int thumbnailHeight = 90;
    // Files shorter than these are not opened: they can't tell anything yet.
    static constexpr qint64 minimumProbeSize = 5000;
    static constexpr qint64 minimumFrameSize = 150000;
    // How far into the video a thumbnail looks.
    static constexpr int thumbnailSeconds = 3;
    static constexpr int thumbnailPackets = 250;
    static constexpr int thumbnailOtherPackets = 2500;

    qint32 duration = 0;
    qint32 sample_rate = 44100;
    qint32 bit_rate = 64000;
    qint32 width = 0;
    qint32 height = 0;
    qint32 channels = 2;
    QString file;
    // The file's index when it lies behind the media data and was fetched apart; the file
    // is then read up to the index, and the index from here.
    QSharedPointer<const Mp4Index> index;
};
