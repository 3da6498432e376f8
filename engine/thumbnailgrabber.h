#pragma once

#include "engine/mp4index.h"

#include <QImage>
#include <QMutex>
#include <QSharedPointer>
#include <QString>
#include <QThread>

#include <atomic>

// Decodes the thumbnail of a media file (MediaProbe::grabFrame) in a thread of its own,
// one grab at a time, so that the GUI thread never decodes. The GUI starts a grab and
// takes its outcome when the thread has finished, or later.
class ThumbnailGrabber : public QThread
{
    Q_OBJECT
public:
    enum Outcome {
        Pending,    // a grab runs, or there is nothing to take
        Picture,    // the last grab made a picture
        NoPicture,  // the last grab made none
    };

    explicit ThumbnailGrabber(QObject* parent = nullptr);
    // Ends a grab under way (its decoding looks at the stop request) and waits for it.
    ~ThumbnailGrabber() override;

    // Starts a grab of file; false while one runs or its outcome has not been taken.
    // complete: the file's download has ended, so even a short file is decoded. index:
    // the file's index when it was fetched apart (MediaProbe::index).
    bool grab(const QString& file, bool complete, const QSharedPointer<const Mp4Index>& index = nullptr);
    // The outcome of the last grab once it has ended, with its file and, for Picture,
    // its picture; the outcome is then forgotten. Pending while it runs.
    Outcome take(QImage& picture, QString& file);
    // Asks a grab under way to end soon; its outcome is forgotten, never taken. Returns at
    // once.
    void cancel();

protected:
    void run() override;

private:
    std::atomic<bool> stop{false};
    mutable QMutex mutex;
    // Guarded by mutex.
    QString file;
    bool fileComplete = false;
    QSharedPointer<const Mp4Index> fileIndex;
    QImage picture;
    Outcome outcome = Pending;
    bool taken = true;
    bool cancelled = false;
};
