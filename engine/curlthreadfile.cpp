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

// The version noted beside the download file at path; null when none is.
QByteArray noteOfVersion(const QString& path)
{
    QFile note(TempFileHolders::versionFileFor(path));
    if (!AppPaths::openPrivateFile(note, QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray version = note.read(1024);
    return version.isNull() ? QByteArray("") : version;
}

} // namespace

CurlThreadFile::CurlThreadFile(QObject* parent) : QThread(parent)
{
    // A stop request also ends a transfer that receives nothing (the loader looks at the
    // flag at least every 100 ms), instead of waiting for the next chunk.
    loader.setStopFlag(&stop);
    connect(&loader, &CurlLoader::signal_load_body_cb, this, &CurlThreadFile::slot_load_body_cb,
            Qt::DirectConnection);
}

CurlThreadFile::~CurlThreadFile()
{
    stop = true;
    wait();
    if (!heldPath.isEmpty())
        TempFileHolders::release(heldPath, remove_file_on_destroy);
}

QString CurlThreadFile::tempFilePathFor(const QUrl& url)
{
    const QByteArray address = url.toEncoded();
    return AppPaths::tempFile(tempFilePattern().replace("*", QString::fromLatin1(md5(address.toStdString()).c_str())));
}

QString CurlThreadFile::tempFilePattern()
{
    return "temp_*.flv";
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
        AppPaths::openPrivateFile(file, QIODevice::WriteOnly | QIODevice::NewOnly);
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
        if (path.isEmpty()) {
            Log() << "CurlThreadFile: no private temporary folder, can't download" << url.toString();
            failed = true;
            return;
        }
        inPrivateFolder = true;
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
    loader.if_range.clear();
    if (loader.load(1) != 0)
        return false;
    qDebug().noquote() << loader.headersText();
    // The length of the final response: a redirect's own headers don't count.
    const qint64 length = loader.responseContentLength();
    if (loader.httpStatus() >= 400 || length <= 0)
        return false;
    total_size = length;

    // A file begun on another version of the resource is no start for this one. One
    // without a note (left by an older run) can't tell, and is continued.
    version = noteOfVersion(path);
    const QByteArray current = loader.responseValidator();
    if (!version.isNull() && version != current && fileSize(path) > 0) {
        Log() << "CurlThreadFile: the resource changed since the file was begun, downloading again:" << path;
        if (!beginAgain(path))
            return false;
    }
    takeVersion(current);

    loader.keep_body = false;
    loader.want_body = true;
    loader.want_headers = false;
    const int allowed = qMax(1, max_attempts);
    int counted = 0;
    for (int transfers = 0;; ++transfers) {
        const qint64 total = total_size;
        qint64 size = fileSize(path);
        if (size > total) {
            Log() << "CurlThreadFile: file longer than the resource, downloading again:" << path;
            if (!beginAgain(path))
                return false;
            size = 0;
        }
        if (size == total)
            return true;
        if (stop || writeFailed || counted >= allowed)
            return false;
        // The first transfer of an empty file asks for the whole resource; every other
        // one resumes from the file's size, as long as the resource is still the same.
        const bool ranged = transfers > 0 || size > 0;
        loader.range_from = ranged ? size : 0;
        loader.range_to = ranged ? total : 0;
        loader.if_range = version;
        response = Response::Unchecked;
        versionChanged = false;
        restarted = false;
        loader.load(1);
        {
            QMutexLocker lock(&mutex);
            output.close();
        }
        if (versionChanged) {
            Log() << "CurlThreadFile: the resource changed during the download, downloading again:" << path;
            if (!beginAgain(path))
                return false;
        }
        // A transfer that began the file again and ended short brought it no nearer its
        // end, however far it got: the next one is answered from the start as well. One
        // that left the file longer than the resource brought nothing usable either.
        const qint64 after = fileSize(path);
        if (!count_only_fruitless || restarted || after <= size || after > total_size)
            ++counted;
    }
}

void CurlThreadFile::takeVersion(const QByteArray& newVersion)
{
    const QString notePath = TempFileHolders::versionFileFor(file_path);
    if (newVersion == version && (newVersion.isEmpty() || QFile::exists(notePath)))
        return;
    version = newVersion;
    if (version.isEmpty()) {
        QFile::remove(notePath);
        return;
    }
    // A note that can't be written must not name an older version.
    QFile note(notePath);
    if (!AppPaths::openPrivateFile(note, QIODevice::WriteOnly | QIODevice::Truncate)
        || note.write(version) != version.size() || !note.flush()) {
        note.close();
        QFile::remove(notePath);
        Log() << "CurlThreadFile: can't note the version of" << file_path;
    }
}

bool CurlThreadFile::beginAgain(const QString& path)
{
    // A file that has other names (a conversion reading it) is left to them: a new file
    // takes its place, instead of the old one emptied.
    if (AppPaths::hasOtherNames(path))
        QFile::remove(path);
    QFile file(path);
    if (!AppPaths::openPrivateFile(file, QIODevice::WriteOnly | QIODevice::Truncate)) {
        Log() << "CurlThreadFile: can't empty" << path << qt_error_string();
        writeFailed = true;
        return false;
    }
    takeVersion(QByteArray());
    return true;
}

// Decides, at the first body chunk of a response, what to do with it: only a response
// that continues the file exactly, or the whole resource, is written.
CurlThreadFile::Response CurlThreadFile::openOutput()
{
    if (inPrivateFolder && !AppPaths::isPrivateDir(QFileInfo(file_path).path())) {
        Log() << "CurlThreadFile: the temporary folder is not private any more, download refused:" << file_path;
        writeFailed = true;
        return Response::Rejected;
    }
    const int status = loader.httpStatus();
    const qint64 size = fileSize(file_path);
    const QByteArray answered = loader.responseValidator();
    QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered;
    if (status == 206 && loader.responseRangeStart() == size) {
        // A server that doesn't honour If-Range may send a part of another version.
        const qint64 whole = loader.responseRangeTotal();
        if ((!version.isEmpty() && !answered.isEmpty() && answered != version)
            || (whole >= 0 && whole != total_size)) {
            versionChanged = true;
            if (whole > 0)
                total_size = whole;
            return Response::Rejected;
        }
        mode |= QIODevice::Append;
        written = size;
    } else if (status == 200) {
        // The whole resource (the server ignored the range, or it is another version
        // now): start the file again.
        mode |= QIODevice::Truncate;
        written = 0;
        restarted = size > 0;
    } else if (status == 416) {
        // Nothing left to send; the error page is not part of the file.
        return Response::Dropping;
    } else {
        return Response::Rejected;
    }
    // Starting again leaves other names of the file alone, as beginAgain() does.
    if ((mode & QIODevice::Truncate) && AppPaths::hasOtherNames(file_path))
        QFile::remove(file_path);
    output.setFileName(file_path);
    if (!AppPaths::openPrivateFile(output, mode)) {
        Log() << "CurlThreadFile: can't open" << file_path << qt_error_string();
        writeFailed = true;
        return Response::Rejected;
    }
    if (status == 200) {
        const qint64 length = loader.responseContentLength();
        if (length > 0)
            total_size = length;
    }
    // The file's bytes are of the version this response is (a file of unknown version
    // continued takes it too).
    if (status == 200 || version.isEmpty())
        takeVersion(answered);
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
