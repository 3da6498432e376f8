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

bool ThumbnailGrabber::grab(const QString& path, bool complete)
{
    QMutexLocker lock(&mutex);
    if (isRunning() || !taken)
        return false;
    file = path;
    fileComplete = complete;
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
    if (cancelled)
        return Pending;
    result = picture;
    path = file;
    return outcome;
}

void ThumbnailGrabber::cancel()
{
    stop = true;
    QMutexLocker lock(&mutex);
    cancelled = true;
}

void ThumbnailGrabber::run()
{
    QString path;
    bool complete = false;
    {
        QMutexLocker lock(&mutex);
        path = file;
        complete = fileComplete;
    }
    QImage grabbed;
    const bool made = MediaProbe(path).grabFrame(grabbed, &stop, complete);
    QMutexLocker lock(&mutex);
    picture = grabbed;
    outcome = made ? Picture : NoPicture;
}
