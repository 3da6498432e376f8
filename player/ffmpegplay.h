#pragma once

#include "player/pcmfile.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <string>

// The player's engine: plays one audio file at a time. Its thread waits for the file,
// decodes the whole track into one process-wide PCM buffer (interleaved signed 16-bit at
// the track's rate, at most two channels) while SDL's audio callback plays from it.
// The buffer is a file with no name in the run's cache folder, read through a memory
// mapping, so that a track of any length fits without taking memory for its length.
// Playback begins with the first decoded packet. The panel drives it by writing `state`,
// `muted` and `skipCounter` and calling seek/setVolume, and polls the values below.
class FFMpegPlay : public QThread
{
    Q_OBJECT

public:
    enum PlayState { Opening = 0, Playing = 1, Stopped = 2, Paused = 3 };

    // Creates the engine, then initialises SDL audio; throws std::runtime_error
    // ("Could not initialize SDL") when that fails. The engine stays created.
    static void init();
    static void create();
    static FFMpegPlay* instance();
    static void destroy();

    // Stops any play under way and starts playing `path`; `growing` says the file is
    // still being written by someone else. `path` is opened by name at every pass over the
    // file: a file of the program's folders is handed over as a PinnedFile's path, which
    // reaches the same file each time.
    void play(const QString& path, bool growing);
    // Ends the play under way (waits for the thread, which notices within about 100 ms)
    // and frees the buffer.
    void stop();
    void seek(qint64 ms);
    void setVolume(int value);
    QString fileName() const;
    bool hasError() const;
    QString error() const;
    void setError(const QString& text);
    bool isAtEnd() const;
    // One decoding pass over the file from its start; true when no further pass is needed.
    bool decode();
    static void audioCallback(void* userData, quint8* stream, int len);
    std::string localFileName() const;

    // Whole seconds of PCM to make room for: the container's duration (microseconds,
    // fraction dropped), or an estimate from size and bit rate when the container gives
    // none; never more than maxSeconds. -1 when the length can't be told.
    static qint64 bufferSeconds(qint64 durationUs, qint64 fileSize, qint64 bitRate);

    // Room behind the track's whole seconds: one largest decoded frame plus 8 bytes.
    static const qint64 bufferMargin = 192008;
    // The longest track, some 24 days: the panel counts milliseconds in an int. Only a
    // broken header claims more.
    static constexpr qint64 maxSeconds = 2147483;

    std::atomic<qint64> durationMs{0};
    std::atomic<int> volume{50};
    std::atomic<bool> muted{false};
    std::atomic<qint64> currentMs{0};
    std::atomic<qint64> decodedMs{0};
    QString file;
    std::atomic<qint64> bytesPerSecond{0};
    std::atomic<bool> stopRequest{false};
    std::atomic<bool> started{false};
    std::atomic<bool> fileGrowing{false};
    std::atomic<int> skipCounter{0};
    std::atomic<int> state{Opening};
    std::atomic<bool> quit{false};
    // Set once the whole file is in the buffer: the callback then plays to the buffer's end.
    std::atomic<bool> decodeFinished{false};
    // How long the thread waits for a file that is missing, too small or not yet readable.
    std::atomic<int> waitLimitMs{30000};

    // Process-wide buffer state, shared by the decode thread, the audio callback and the
    // GUI thread under audioMutex. pcmBufferSize is the size of the whole track's buffer;
    // only its first pcmStored bytes are decoded and readable at pcmBuffer, the rest
    // plays as silence.
    static quint8* pcmBuffer;
    static qint64 pcmBufferSize;
    static qint64 pcmStored;
    static qint64 playPosition;
    static QMutex audioMutex;

protected:
    void run() override;

private:
    explicit FFMpegPlay(QObject* parent = nullptr);
    ~FFMpegPlay() override;

    bool stopRequested() const { return stopRequest || quit; }
    // Sleeps up to `ms`, in short steps, returning early on a stop request.
    void pause(int ms) const;
    // Writes decoded PCM behind `written` bytes of this pass, never past the buffer's
    // size; false when the buffer's file takes no more (a full disk).
    bool store(const quint8* data, qint64 bytes, qint64& written);
    // Lets the callback read all that is written: maps it anew when it has grown by a
    // good step or for a while, or when `now`. False when it can't be mapped.
    bool publish(bool now);
    // Releases the buffer and its file; the thread must have ended.
    void releaseBuffer();

    mutable QMutex errorMutex;
    QString errorText;

    // The buffer's file and how much of it the callback may read (decode thread only).
    PcmFile pcm;
    qint64 publishedBytes = 0;
    QElapsedTimer publishClock;
    // The sound track the buffer and the audio output were set up for (decode thread
    // only): every pass decodes that one, even where a grown file would suggest another.
    int soundStream = -1;

    static FFMpegPlay* instancePtr;
};
