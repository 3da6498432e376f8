#include "engine/curlthreadfile.h"

#include "engine/log.h"
#include "engine/md5.h"
#include "engine/tempfileholders.h"
#include "platform/apppaths.h"

#include <QDebug>
#include <QFileInfo>
#include <QMutexLocker>

QList<QUrl> CurlThreadFile::activeDownloads;
QMutex CurlThreadFile::activeDownloadsMutex;

namespace {

qint64 fileSize(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : 0;
}

} // namespace

CurlThreadFile::CurlThreadFile(QObject* parent) : QThread(parent)
{
    // A stop request also ends a transfer that receives nothing, through the loader's
    // progress check, instead of waiting for the next chunk.
    loader.setStopFlag(&stop);
    connect(&loader, &CurlLoader::signal_load_body_cb, this, &CurlThreadFile::slot_load_body_cb,
            Qt::DirectConnection);
}

CurlThreadFile::~CurlThreadFile()
{
    stop = true;
    wait();
    if (!heldPath.isEmpty())
        TempFileHolders::release(heldPath);
}

QString CurlThreadFile::tempFilePathFor(const QUrl& url)
{
    const QByteArray address = url.toEncoded();
    return AppPaths::tempFile("temp_" + QString::fromLatin1(md5(address.toStdString()).c_str()) + ".flv");
}

void CurlThreadFile::setOutputFile(const QString& path, int attempts, bool removeOnDestroy)
{
    max_attempts = attempts;
    remove_file_on_destroy = removeOnDestroy;
    failed = false;
    {
        QMutexLocker lock(&mutex);
        file_path = path;
    }
    if (!heldPath.isEmpty()) {
        TempFileHolders::release(heldPath);
        heldPath.clear();
    }
    if (path.isEmpty())
        return;
    if (!QFile::exists(path)) {
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    if (removeOnDestroy)
        holdFile(path);
}

QString CurlThreadFile::filePath() const
{
    QMutexLocker lock(&mutex);
    return file_path;
}

void CurlThreadFile::holdFile(const QString& path)
{
    TempFileHolders::acquire(path);
    heldPath = path;
}

void CurlThreadFile::run()
{
    const QUrl url = loader.url;
    QString path = filePath();
    if (path.isEmpty()) {
        // Chosen before the wait, so that the file is held while this download waits.
        path = tempFilePathFor(url);
        {
            QMutexLocker lock(&mutex);
            file_path = path;
        }
        if (remove_file_on_destroy && heldPath.isEmpty())
            holdFile(path);
    }

    if (!claimAddress(url)) {
        failed = true;
        return;
    }
    TempFileHolders::beginDownload(path);
    failed = !download(path);
    TempFileHolders::endDownload(path);
    removeActiveUrl(url);
}

// Waits until no other download of url runs, then registers this one; false when stopped
// while waiting.
bool CurlThreadFile::claimAddress(const QUrl& url)
{
    for (;;) {
        if (stop)
            return false;
        {
            QMutexLocker lock(&activeDownloadsMutex);
            if (!activeDownloads.contains(url)) {
                activeDownloads.append(url);
                return true;
            }
        }
        QThread::msleep(100);
    }
}

void CurlThreadFile::removeActiveUrl(const QUrl& url)
{
    QMutexLocker lock(&activeDownloadsMutex);
    activeDownloads.removeAll(url);
}

// True when the file ends up holding the whole resource.
bool CurlThreadFile::download(const QString& path)
{
    loader.want_body = false;
    loader.want_headers = true;
    loader.range_from = 0;
    loader.range_to = 0;
    if (loader.load(1) != 0)
        return false;
    qDebug().noquote() << loader.headersText();
    // The length of the final response: a redirect's own headers don't count.
    const qint64 total = loader.responseContentLength();
    if (loader.httpStatus() >= 400 || total <= 0)
        return false;
    total_size = total;

    loader.keep_body = false;
    loader.want_body = true;
    loader.want_headers = false;
    const int allowed = qMax(1, max_attempts);
    for (int transfers = 0;; ++transfers) {
        qint64 size = fileSize(path);
        if (size > total) {
            Log() << "CurlThreadFile: file longer than the resource, downloading again:" << path;
            QFile::resize(path, 0);
            size = 0;
        }
        if (size == total)
            return true;
        if (stop || writeFailed || transfers >= allowed)
            return false;
        // The first transfer of an empty file asks for the whole resource; every other
        // one resumes from the file's size.
        const bool ranged = transfers > 0 || size > 0;
        loader.range_from = ranged ? size : 0;
        loader.range_to = ranged ? total : 0;
        response = Response::Unchecked;
        loader.load(1);
        QMutexLocker lock(&mutex);
        output.close();
    }
}

// Decides, at the first body chunk of a response, what to do with it: only a response
// that continues the file exactly, or the whole resource, is written.
CurlThreadFile::Response CurlThreadFile::openOutput()
{
    const int status = loader.httpStatus();
    const qint64 size = fileSize(file_path);
    QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered;
    if (status == 206 && loader.responseRangeStart() == size) {
        mode |= QIODevice::Append;
        written = size;
    } else if (status == 200) {
        // The whole resource (the server ignored the range): start the file again.
        mode |= QIODevice::Truncate;
        written = 0;
    } else if (status == 416) {
        // Nothing left to send; the error page is not part of the file.
        return Response::Dropping;
    } else {
        return Response::Rejected;
    }
    output.setFileName(file_path);
    if (!output.open(mode)) {
        Log() << "CurlThreadFile: can't open" << file_path << output.errorString();
        writeFailed = true;
        return Response::Rejected;
    }
    return Response::Writing;
}

void CurlThreadFile::slot_load_body_cb(void* data, int size, int /*fill_size*/, int* is_end)
{
    QMutexLocker lock(&mutex);
    if (response == Response::Unchecked)
        response = openOutput();
    if (response == Response::Rejected) {
        *is_end = 1;
        return;
    }
    if (response == Response::Writing) {
        const qint64 before = written;
        if (size > 0 && output.write(static_cast<const char*>(data), size) != size) {
            Log() << "CurlThreadFile: write failed" << file_path << output.errorString();
            writeFailed = true;
            *is_end = 1;
            return;
        }
        written += size;
        // The size before this chunk: the value lags one chunk behind the file.
        const qint64 total = total_size;
        percent = int(qBound<qint64>(0, total > 0 ? before * 100 / total : 0, 100));
    }
    if (stop)
        *is_end = 1;
}
