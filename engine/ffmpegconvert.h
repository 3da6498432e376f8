#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>

// Turns a downloaded media file into the task's target file: its sound track (the one a
// player would choose) is decoded and encoded to MP3 at 64, 128 or 192 kbit/s; the quality
// "Video" (4) copies the file unchanged. A process-wide singleton. Its thread is never
// started: convert() runs in the caller's thread (a task's own thread).
//
// The target only ever appears complete: the result is written to a working file beside
// it (WorkingFile) and given the target's name once everything went well. An existing
// file is never replaced: when the target's name is taken by then, the result gets the
// first free of the names "<name> 2", "<name> 3"... that the download page offers for a
// taken name.
//
// The target's folder is opened once, as the conversion begins, and everything in it goes
// through that open folder (FolderHandle): the working file is written only through the
// descriptor that made it (FFmpeg's output too), never by its name, so that a link or
// another file put at its name (the folder may be one others write in) is never written
// through, never takes the target's name and is never removed. The copy the conversion
// reads lies in the cache folder (AppPaths::cacheFolder()), and is opened through it:
// whatever the folder's path leads to later, the copy made is the file converted.
class FFMpegConvert : public QThread
{
public:
    static void create();
    static FFMpegConvert* instance();
    static void destroy();

    // Why convert() gave false.
    enum class Failure {
        None,
        // abort or *stop ended it.
        Stopped,
        // file is not media that can be read, or holds no sound that converts.
        Source,
        // A source failure too: file's sound ends well before the length its container
        // states, so it was cut short (by the server, say) and a whole one exists. file
        // is kept for a reload: what it holds may not be all there is.
        CutShort,
        // Not file's fault, which may be converted again later: the result can't be
        // written (no working file could be made or noted, a write failed on a full disk,
        // something else was put at the working file's name, every free name was taken,
        // or the move to it failed), or the system failed the
        // conversion: file could not be read (an input/output error, no rights), the
        // conversion's own copy of it could not be opened, memory ran out, or the MP3
        // encoder is missing or does not open.
        Output,
    };

    // Converts file into newFile at the bit rate of quality. Ends early, with false, when
    // abort is raised or *stop becomes true (both are looked at for every megabyte copied
    // and every packet read). True when the result was written completely; *written then
    // holds the path it was written to (newFile, or a free name beside it). On false,
    // *failure tells why. file is read only until the conversion has a file of its own
    // (another name of it, or a whole copy): sourceDone is called then, or when the
    // conversion ends before, once. *writtenIdentity gets the result's identity
    // (FolderHandle::identityOf), the one the note of its working file holds; empty where
    // the file system tells none.
    bool convert(const QString& file, const QString& newFile, int quality,
                 const std::atomic<bool>* stop = nullptr, QString* written = nullptr,
                 Failure* failure = nullptr, const std::function<void()>& sourceDone = {},
                 QByteArray* writtenIdentity = nullptr);

    // The MP3 bit rate of a quality code: 1 gives 128000, 2 gives 192000, any other 64000.
    static int bitRateForQuality(int quality);
    // The name pattern of the copies a conversion reads, in the cache folder. Their
    // names are "convert_md_<n>.dat", n digits only: this process's id in ten digits, then
    // the number of the conversion in this process.
    static QString copyFilePattern();
    // The names a result for target may be written under, in the order they are tried:
    // target, then "<name> 2", "<name> 3"... beside it (none when target does not end in
    // quality's extension).
    static QStringList resultNames(const QString& target, int quality);

    // Raised at shutdown so that a conversion under way ends early; never cleared.
    std::atomic<bool> abort{false};

    // For tests: the steps at which the system can fail a conversion, and a hook asked at
    // each; an FFmpeg error code below zero (AVERROR(EIO), say) makes the step fail so.
    enum class SystemStep {
        CopyRead,    // a read of the file being copied
        FindEncoder, // the look for the MP3 encoder
        OpenEncoder, // the encoder's start
        Allocate,    // the memory for a frame to encode
        DecodeRead,  // a read of the decoder
    };
    static std::function<int(SystemStep)> systemFault;
    // For tests: called with the working file's path once it is made, before anything is
    // written to it.
    static std::function<void(const QString& part)> workingFileMade;

protected:
    void run() override {}

private:
    FFMpegConvert() = default;
    ~FFMpegConvert() override = default;
    FFMpegConvert(const FFMpegConvert&) = delete;
    FFMpegConvert& operator=(const FFMpegConvert&) = delete;
};
