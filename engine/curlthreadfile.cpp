#include "engine/curlthreadfile.h"

#include "engine/log.h"
#include "engine/downloadkeeper.h"

#include <QDebug>
#include <QFileInfo>
#include <QMutexLocker>

#include <cerrno>
#include <curl/curl.h>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QList<QUrl> CurlThreadFile::activeDownloads;
QMutex CurlThreadFile::activeDownloadsMutex;

namespace {

// How far before the end of the kept bytes a resume without a strong ETag asks, to compare
// that much again: the first time in a run (the bytes may be of any version), and after a
// break within the run (the server may have another version by then; a short look tells
// two of them apart, and a link that breaks often still gets on). Every answer that adds
// to the file compares at least laterOverlap itself, ending at the kept end: what an
// earlier answer compared says nothing of the version this one is of.
const qint64 firstOverlap = 64 * 1024;
const qint64 laterOverlap = 4 * 1024;
// The head of the file, where a container made again (another version of one length)
// differs though the bytes around the kept end may not: compared once a run before kept
// bytes of no proven version are continued. A file kept up to twice as long is compared
// whole by the answer that continues it instead of by a request of its own.
const qint64 headLength = 64 * 1024;

} // namespace

bool CurlThreadFile::Version::operator==(const Version& other) const
{
    return etag == other.etag && lastModified == other.lastModified && length == other.length;
}

bool CurlThreadFile::Version::isKnown() const
{
    return !etag.isEmpty() || !lastModified.isEmpty() || length >= 0;
}

bool CurlThreadFile::Version::differsFrom(const Version& other) const
{
    if (length >= 0 && other.length >= 0 && length != other.length)
        return true;
    // Two strong tags decide alone: servers behind one address may date one file apart.
    if (!etag.isEmpty() && !other.etag.isEmpty())
        return etag != other.etag;
    return !lastModified.isEmpty() && !other.lastModified.isEmpty() && lastModified != other.lastModified;
}

bool CurlThreadFile::Version::provenSameAs(const Version& other) const
{
    return !etag.isEmpty() && etag == other.etag && length >= 0 && length == other.length;
}

CurlThreadFile::Version CurlThreadFile::Version::ofResponse(const CurlLoader& loader, qint64 length)
{
    return Version{loader.responseStrongETag(), loader.responseLastModified(), length};
}

// One line a field, each only when known:
//   ETag: "5e2-1a"
//   Last-Modified: Fri, 01 May 2020 12:00:00 GMT
//   Length: 2141912
QByteArray CurlThreadFile::Version::toNote() const
{
    QByteArray note;
    if (!etag.isEmpty())
        note += "ETag: " + etag + '\n';
    if (!lastModified.isEmpty())
        note += "Last-Modified: " + lastModified + '\n';
    if (length >= 0)
        note += "Length: " + QByteArray::number(length) + '\n';
    return note;
}

CurlThreadFile::Version CurlThreadFile::Version::fromNote(const QByteArray& note)
{
    Version noted;
    bool lines = note.endsWith('\n');
    const QList<QByteArray> fields = note.trimmed().split('\n');
    for (const QByteArray& field : fields) {
        const int colon = field.indexOf(": ");
        const QByteArray name = field.left(colon);
        const QByteArray value = field.mid(colon + 2).trimmed();
        bool ok = colon > 0 && !value.isEmpty();
        if (ok && name == "ETag")
            noted.etag = value;
        else if (ok && name == "Last-Modified")
            noted.lastModified = value;
        else if (ok && name == "Length")
            noted.length = value.toLongLong(&ok);
        lines = lines && ok && (name == "ETag" || name == "Last-Modified" || name == "Length");
    }
    if (lines && noted.length >= 0)
        return noted;
    // The older note: the strong ETag, else the date, of a length it doesn't tell.
    const QByteArray validator = note.trimmed();
    if (validator.startsWith('"'))
        return Version{validator, QByteArray(), -1};
    return Version{QByteArray(), validator, -1};
}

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
    releaseAddress();
    letGo(remove_file_on_destroy);
}

void CurlThreadFile::releaseAddress()
{
    if (keptAddress.isEmpty())
        return;
    removeActiveUrl(keptAddress);
    keptAddress.clear();
}

void CurlThreadFile::letGo(bool remove)
{
    if (heldPath.isEmpty())
        return;
    // The keeper keeps the file while a task of the list may still go on from it.
    DownloadKeeper::release(heldPath, remove);
    heldPath.clear();
}

QString CurlThreadFile::tempFilePathFor(const QUrl& url)
{
    return DownloadKeeper::pathFor(url);
}

void CurlThreadFile::setOutputFile(const QString& path, int attempts, bool removeOnDestroy)
{
    max_attempts = attempts;
    remove_file_on_destroy = removeOnDestroy;
    failed = false;
    {
        QMutexLocker lock(&pathMutex);
        file_path = path;
    }
    letGo(true);
    if (path.isEmpty())
        return;
    placeFile(path);
    const int made = folder.createFile(fileName);
    if (made >= 0)
        ::close(made);
    if (removeOnDestroy)
        holdFile(path);
}

void CurlThreadFile::placeFile(const QString& path)
{
    folder = DownloadKeeper::folderOf(path);
    fileName = QFileInfo(path).fileName();
}

QString CurlThreadFile::filePath() const
{
    QMutexLocker lock(&pathMutex);
    return file_path;
}

void CurlThreadFile::holdFile(const QString& path)
{
    DownloadKeeper::acquire(path);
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
        placeFile(path);
        {
            QMutexLocker lock(&pathMutex);
            file_path = path;
        }
        if (remove_file_on_destroy && heldPath.isEmpty())
            holdFile(path);
    }

    if (!claimAddress(url)) {
        failed = true;
        return;
    }
    DownloadKeeper::beginDownload(path);
    failed = !download(path);
    closeFile();
    DownloadKeeper::endDownload(path);
    if (keep_address && !failed)
        keptAddress = url;
    else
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
    current = Version::ofResponse(loader, length);

    // A file begun on another version of the resource is no start for this one. One whose
    // version can't be told (no note, an older note, no strong ETag) is compared before
    // it is continued.
    {
        QByteArray note;
        version = folder.readContents(DownloadKeeper::versionFileFor(fileName), &note, DownloadKeeper::noteBytes)
            ? Version::fromNote(note)
            : Version();
    }
    trusted = 0;
    comparedTo = -1;
    headCompared = false;
    // A server that says it gives no ranges is asked for none in this run: the file can
    // only begin again. (A loader that skips such ranges itself refuses them, which ends
    // the run below.)
    askWhole = !loader.skip_ignored_ranges && loader.responseGivesNoRanges();
    refused = false;
    if (fileSize() > 0 && version.differsFrom(current)) {
        Log() << "CurlThreadFile: the resource changed since the file was begun, downloading again:" << path;
        if (!beginAgain(path))
            return false;
    }
    if (fileSize() == 0)
        takeVersion(current);

    loader.keep_body = false;
    loader.want_body = true;
    loader.want_headers = false;
    const int allowed = qMax(1, max_attempts);
    int counted = 0;
    for (int transfers = 0;; ++transfers) {
        const qint64 total = total_size;
        qint64 size = fileSize();
        if (size > total) {
            Log() << "CurlThreadFile: file longer than the resource, downloading again:" << path;
            if (!beginAgain(path))
                return false;
            size = 0;
        }
        const bool proven = version.provenSameAs(current);
        if (size == total && (proven || trusted == size))
            return true;
        if (stop || writeFailed || counted >= allowed)
            return false;
        // The first transfer of an empty file asks for the whole resource; every other
        // one resumes from the file's size, as long as the resource is still the same,
        // or from a little before it when the bytes there are to be compared first.
        comparing = size > 0 && !proven;
        keptEnd = size;
        position = comparing ? qMax<qint64>(0, size - (trusted == size ? laterOverlap : firstOverlap)) : size;
        // Kept bytes of no proven version are continued only once the head is compared:
        // by a request for the head alone, or by the answer that continues a short file.
        const bool headNeeded = comparing && !headCompared && size < total;
        probing = headNeeded && size > 2 * headLength && !askWhole;
        if (headNeeded && !probing)
            position = 0;
        // An answer that ended within the bytes to compare, all it carried the same as the
        // file's, is gone on from where it ended, though never nearer the kept end than
        // laterOverlap: a link that breaks, or a server that ends its answers, sooner than
        // the bytes compared still gets on, and the answer that adds to the file has
        // compared bytes before the kept end itself.
        const bool goesOn = comparing && !probing && comparedTo > position && comparedEnd == keptEnd
                            && (!headNeeded || comparedFrom == 0);
        if (goesOn)
            position = qMin(comparedTo, qMax<qint64>(0, keptEnd - laterOverlap));
        if (probing) {
            keptEnd = qMin(size, headLength);
            position = 0;
        }
        if (!goesOn)
            comparedFrom = position;
        // The furthest this run compared toward this kept end: answers that get no
        // further bring the file no nearer its end.
        const qint64 furthest = goesOn ? comparedTo : position;
        const bool checking = comparing;
        const qint64 from = position;
        const bool ranged = !askWhole && (transfers > 0 || size > 0);
        loader.range_from = ranged ? position : 0;
        loader.range_to = probing ? keptEnd - 1 : ranged ? total : 0;
        loader.if_range = version.etag.isEmpty() ? version.lastModified : version.etag;
        response = Response::Unchecked;
        versionChanged = false;
        restarted = false;
        loader.load(1);
        {
            QMutexLocker lock(&mutex);
            output.close();
        }
        // A loader that skips the ranges of a server without them refused this one unsent:
        // asking again would bring nothing either.
        if (refused || loader.result == CURLE_RANGE_ERROR)
            return false;
        // One that answered a range with the whole resource is asked for none after it.
        if (!loader.skip_ignored_ranges && loader.responseGivesNoRanges())
            askWhole = true;
        if (versionChanged) {
            Log() << "CurlThreadFile: the resource changed during the download, downloading again:" << path;
            if (!beginAgain(path))
                return false;
        }
        // A transfer that began the file again and ended short brought it no nearer its
        // end, however far it got: the next one is answered from the start as well. One
        // that left the file longer than the resource brought nothing usable either.
        const qint64 after = fileSize();
        // Bytes found the same as the file's bring it nearer its end, though it is no longer.
        const bool same = checking && !versionChanged && !restarted && !writeFailed;
        bool matched = same && position > furthest;
        if (probing) {
            // The head compared whole is a step on; the tail is compared afresh after it.
            matched = same && headCompared;
            comparedTo = -1;
        } else if (same && after == size && position > from) {
            comparedTo = qMax(position, goesOn ? comparedTo : position);
            comparedEnd = keptEnd;
        }
        probing = false;
        if (!count_only_fruitless || restarted || (after <= size && !matched) || after > total_size)
            ++counted;
    }
}

void CurlThreadFile::takeVersion(const Version& newVersion)
{
    const QString note = DownloadKeeper::versionFileFor(fileName);
    if (newVersion == version && (!newVersion.isKnown() || folder.isFile(note)))
        return;
    version = newVersion;
    if (!version.isKnown()) {
        DownloadKeeper::dropVersion(file_path);
        return;
    }
    // A note that can't be written must not name an older version. The note appears whole
    // under its name, or not at all.
    if (!folder.replaceContents(note, version.toNote())) {
        const int error = errno;
        Log() << "CurlThreadFile: can't note the version of" << file_path << qt_error_string(error);
        DownloadKeeper::dropVersion(file_path);
    }
}

bool CurlThreadFile::openFile()
{
    if (fd >= 0)
        return true;
    fd = folder.openFile(fileName, FolderHandle::Access::ReadWrite);
    if (fd < 0 && errno == ENOENT)
        fd = folder.createFile(fileName);
    if (fd < 0) {
        const int error = errno;
        Log() << "CurlThreadFile: can't open" << file_path << qt_error_string(error);
        return false;
    }
    return true;
}

void CurlThreadFile::closeFile()
{
    if (fd < 0)
        return;
    ::close(fd);
    fd = -1;
}

qint64 CurlThreadFile::fileSize() const
{
    struct stat st;
    const bool known = fd >= 0 ? fstat(fd, &st) == 0 : folder.statusOf(fileName, &st);
    return known && S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
}

bool CurlThreadFile::beginAgain(const QString& path)
{
    // A file that has other names (a conversion reading it) is left to them: a new file
    // takes its place, instead of the old one emptied.
    if (!openFile() || !DownloadKeeper::beginAgain(path, fd)) {
        const int error = errno;
        Log() << "CurlThreadFile: can't empty" << path << qt_error_string(error);
        writeFailed = true;
        return false;
    }
    trusted = 0;
    comparedTo = -1;
    // What the file holds from now on comes from this run, its head included.
    headCompared = true;
    takeVersion(Version());
    return true;
}

// Decides, at the first body chunk of a response, what to do with it: only a part that
// begins at the byte asked for or before it (the bytes the file holds compared first), or
// the whole resource, is written.
CurlThreadFile::Response CurlThreadFile::openOutput()
{
    if (inPrivateFolder && !folder.isPrivate()) {
        Log() << "CurlThreadFile: the cache folder is not private any more, download refused:" << file_path;
        writeFailed = true;
        return Response::Rejected;
    }
    const int status = loader.httpStatus();
    const qint64 size = fileSize();
    QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered;
    bool anew = false;
    const qint64 start = loader.responseRangeStart();
    if (status == 206 && start >= 0 && start <= position) {
        // A server that doesn't honour If-Range may send a part of another version.
        const qint64 whole = loader.responseRangeTotal();
        const Version answered = Version::ofResponse(loader, whole >= 0 ? whole : total_size.load());
        if (answered.differsFrom(current)) {
            versionChanged = true;
            current = answered;
            if (whole > 0)
                total_size = whole;
            return Response::Rejected;
        }
        if (start < position) {
            // The part begins before the byte asked for (a server that sends more than
            // asked, up to the whole resource): the bytes the file holds from there on are
            // compared with it, as those a resume asks for again, before the rest follows.
            // The position asked for is never past the file's end.
            position = start;
            comparing = true;
            comparedFrom = qMin(comparedFrom, start);
        }
        // Compared bytes are read back from the file, which the rest then follows.
        if (comparing)
            mode |= QIODevice::ReadOnly;
        written = size;
    } else if (status == 206) {
        return refuseAnswer(start < 0 ? QString("a part without Content-Range")
                                      : QString("a part from byte %1, %2 asked for").arg(start).arg(position));
    } else if (status == 200 && loader.responseContentLength() >= 0
               && loader.responseContentLength() != total_size) {
        // Not the resource the request without body told of: the part of it a broken server
        // sends as a whole answer, or another version of another length, which the next
        // run's request without body tells of.
        return refuseAnswer(QString("a whole answer of %1 bytes, the resource has %2")
                                .arg(loader.responseContentLength())
                                .arg(total_size.load()));
    } else if (status == 200) {
        // The whole resource (the server ignored the range, or it is another version of
        // the length told now): start the file again.
        anew = true;
        written = 0;
        restarted = size > 0;
        comparing = false;
        probing = false;
        trusted = 0;
    } else if (status == 416) {
        // A range within the length the request without body told of is never past the
        // resource's end; the error page is not part of the file.
        return refuseAnswer("no part of the range asked for");
    } else {
        return Response::Rejected;
    }
    // Starting again leaves other names of the file alone, as beginAgain() does. The answer
    // is written through the file's own descriptor, from where it belongs.
    if (!openFile() || (anew && size > 0 && !DownloadKeeper::beginAgain(file_path, fd))
        || !FolderHandle::adopt(output, fcntl(fd, F_DUPFD_CLOEXEC, 0), mode)
        || !output.seek(comparing ? position : written)) {
        const int error = errno;
        Log() << "CurlThreadFile: can't write" << file_path << qt_error_string(error);
        output.close();
        writeFailed = true;
        return Response::Rejected;
    }
    if (status == 200)
        current = Version::ofResponse(loader, total_size);
    // The file's bytes are of the version this response is when it begins them.
    if (written == 0) {
        takeVersion(current);
        headCompared = true;
    }
    return Response::Writing;
}

CurlThreadFile::Response CurlThreadFile::refuseAnswer(const QString& why)
{
    if (loader.range_from != 0 || loader.range_to != 0) {
        askWhole = true;
        Log() << "CurlThreadFile: can't use" << why << "- asking for the whole resource:" << file_path;
    } else {
        refused = true;
        Log() << "CurlThreadFile: can't use" << why << "- download failed:" << file_path;
    }
    return Response::Rejected;
}

bool CurlThreadFile::compareKept(const char*& data, int& size)
{
    const int part = int(qMin<qint64>(size, keptEnd - position));
    if (part > 0) {
        const QByteArray kept = output.read(part);
        if (kept.size() != part || memcmp(kept.constData(), data, size_t(part)) != 0) {
            Log() << "CurlThreadFile: the resource's bytes differ from the file's, downloading again:" << file_path;
            return false;
        }
        position += part;
        data += part;
        size -= part;
    }
    if (comparedFrom == 0 && position >= qMin(keptEnd, headLength))
        headCompared = true;
    if (position == keptEnd) {
        comparing = false;
        if (probing)
            return true;
        // The kept bytes are this version's: noted, and the rest goes behind them.
        trusted = keptEnd;
        takeVersion(current);
    }
    return true;
}

void CurlThreadFile::slot_load_body_cb(void* data, int size, int /*fill_size*/, int* is_end)
{
    QMutexLocker lock(&mutex);
    if (response == Response::Unchecked)
        response = openOutput();
    const char* bytes = static_cast<const char*>(data);
    if (response == Response::Writing && comparing && !compareKept(bytes, size)) {
        versionChanged = true;
        response = Response::Rejected;
    }
    if (response == Response::Writing && probing && !comparing) {
        // The head is compared: nothing of this answer goes into the file.
        response = Response::Dropping;
        *is_end = 1;
        return;
    }
    if (response == Response::Rejected) {
        *is_end = 1;
        return;
    }
    if (response == Response::Writing) {
        const qint64 before = written;
        if (size > 0 && output.write(bytes, size) != size) {
            Log() << "CurlThreadFile: write failed" << file_path << output.errorString();
            writeFailed = true;
            *is_end = 1;
            return;
        }
        written += size;
        if (trusted == before)
            trusted = written;
        // The size before this chunk: the value lags one chunk behind the file.
        const qint64 total = total_size;
        percent = int(qBound<qint64>(0, total > 0 ? before * 100 / total : 0, 100));
    }
    if (stop)
        *is_end = 1;
}
