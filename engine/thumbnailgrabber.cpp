/*
 * Runs one MediaProbe frame grab at a time on a low-priority thread. grab() stores the request
 * under the mutex and starts the thread. run() copies the request out, decodes without holding the
 * lock, and then stores the picture and the outcome. take() hands the outcome over once. taken
 * starts true, so the first grab is allowed, and each later grab waits until the last outcome is
 * taken.
 */
#include "engine/thumbnailgrabber.h"

#include "engine/mediaprobe.h"

#include <QMutexLocker>

ThumbnailGrabber::ThumbnailGrabber(QObject* parent) : QThread(parent)
{
}

ThumbnailGrabber::~ThumbnailGrabber()
{
    stop = true;
    wait();
}

bool ThumbnailGrabber::grab(const QString& path, bool complete, const QSharedPointer<const Mp4Index>& index)
{
    QMutexLocker lock(&mutex);
    if (isRunning() || !taken)
        return false;
    file = path;
    fileComplete = complete;
    fileIndex = index;
    picture = QImage();
    outcome = Pending;
    taken = false;
    cancelled = false;
    stop = false;
    start(QThread::LowPriority);
    return true;
}

ThumbnailGrabber::Outcome ThumbnailGrabber::take(QImage& result, QString& path)
{
    QMutexLocker lock(&mutex);
    if (taken || outcome == Pending)
        return Pending;
    taken = true;
    // The outcome is marked taken even when the grab was cancelled, so a cancelled grab still lets
    // the next grab start.
    if (cancelled)
        return Pending;
    result = picture;
    path = file;
    return outcome;
}

void ThumbnailGrabber::cancel()
{
    // stop is atomic and set before the lock is taken, so a decode that polls it can end while
    // run() holds the mutex.
    stop = true;
    QMutexLocker lock(&mutex);
    cancelled = true;
}

void ThumbnailGrabber::run()
{
    bool complete = false;
    MediaProbe probe{QString()};
    {
        QMutexLocker lock(&mutex);
        probe.file = file;
        probe.index = fileIndex;
        complete = fileComplete;
    }
    QImage grabbed;
    const bool made = probe.grabFrame(grabbed, &stop, complete);
    QMutexLocker lock(&mutex);
    picture = grabbed;
    outcome = made ? Picture : NoPicture;
}
