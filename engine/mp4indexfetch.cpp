#include "engine/mp4indexfetch.h"

#include "engine/curlthread.h"
#include "engine/log.h"
#include "platform/pinnedfile.h"

#include <QFile>
#include <QList>
#include <QMutex>
#include <QMutexLocker>

namespace {

struct Recent
{
    QUrl url;
    QSharedPointer<const Mp4Index> index;
};

// The last few indexes fetched, newest last; larger ones are not kept.
QMutex recentMutex;
QList<Recent> recentIndexes;
const int recentCount = 4;
const qint64 recentMaxSize = 8 * 1024 * 1024;

} // namespace

Mp4IndexFetch::Mp4IndexFetch(const QUrl& url, const QString& referer, const QString& cookie)
    : url(url), referer(referer), cookie(cookie)
{
}

Mp4IndexFetch::~Mp4IndexFetch() = default;

void Mp4IndexFetch::look(const QString& file, qint64 totalSize)
{
    if (state == State::Fetching) {
        if (thread->isFinished())
            takeOutcome();
        return;
    }
    // Without the resource's length the walk can't tell a sound box from one that claims
    // more than the file has.
    if (state == State::Done || file.isEmpty() || totalSize <= 0)
        return;
    // The download as the run's folder holds it, whatever its path leads to meanwhile.
    const PinnedFile download(file);
    QFile head(download.path());
    if (!download.isOpen() || !head.open(QIODevice::ReadOnly))
        return;
    const Mp4Index::Walk walk = Mp4Index::walk(head, totalSize);
    if (walk.layout == Mp4Index::Layout::Undecided)
        return;
    state = State::Done;
    if (walk.layout != Mp4Index::Layout::AfterMediaData)
        return;
    offset = walk.indexOffset;
    total = totalSize;
    fetched = recent(url, offset, total);
    if (fetched)
        return;
    if (CurlLoader::givesNoRanges(url)) {
        Log() << "Mp4IndexFetch: no index, the server gives no ranges; the download is read from its start"
              << url.toString();
        return;
    }

    Log() << "Mp4IndexFetch: the index lies behind the media data, fetched from" << offset << url.toString();
    thread.reset(new CurlThread(nullptr));
    CurlLoader& loader = thread->loader;
    loader.url = url;
    loader.referer = referer;
    loader.cookie = cookie;
    loader.timeout_s = 120;
    loader.stall_timeout_ms = 15000;
    loader.range_from = offset;
    loader.range_to = Mp4Index::rangeEnd(offset, total);
    loader.max_kept_size = Mp4Index::maxIndexSize;
    // Only the range is of use, and only until the index is whole: an answer with the
    // whole file, or from elsewhere, ends at once.
    const qint64 from = offset;
    QObject::connect(&loader, &CurlLoader::signal_load_body_cb, &loader,
                     [&loader, from](void*, int, int, int* is_end) {
                         if (loader.httpStatus() != 206 || loader.responseRangeStart() != from) {
                             *is_end = 1;
                             return;
                         }
                         const QByteArray tail = QByteArray::fromRawData(loader.body.data(), int(loader.body.size()));
                         if (Mp4Index::indexEnd(tail) != -1)
                             *is_end = 1;
                     },
                     Qt::DirectConnection);
    thread->start(QThread::NormalPriority);
    state = State::Fetching;
}

void Mp4IndexFetch::takeOutcome()
{
    state = State::Done;
    const CurlLoader& loader = thread->loader;
    // The loader ends its body with a NUL of its own.
    const QByteArray tail(loader.body.data(), int(qMax<size_t>(loader.body.size(), 1) - 1));
    // The range asked for, of the resource whose start the download holds: an answer that
    // names another length is of another version.
    const qint64 answeredTotal = loader.responseRangeTotal();
    if (loader.httpStatus() == 206 && loader.responseRangeStart() == offset
        && (answeredTotal < 0 || answeredTotal == total))
        fetched = Mp4Index::fromRange(offset, tail, total);
    if (!fetched) {
        Log() << "Mp4IndexFetch: no index, the download is read from its start; status" << loader.httpStatus()
              << "result" << loader.result << "bytes" << tail.size() << "of" << answeredTotal;
    } else {
        remember(url, fetched);
        Log() << "Mp4IndexFetch: index of" << fetched->size() << "bytes at" << offset << "of" << total;
    }
    thread.reset();
}

QSharedPointer<const Mp4Index> Mp4IndexFetch::recent(const QUrl& url, qint64 offset, qint64 totalSize)
{
    QMutexLocker lock(&recentMutex);
    for (const Recent& entry : recentIndexes) {
        if (entry.url == url && entry.index->offset() == offset && entry.index->totalSize() == totalSize)
            return entry.index;
    }
    return nullptr;
}

void Mp4IndexFetch::remember(const QUrl& url, const QSharedPointer<const Mp4Index>& index)
{
    if (index->size() > recentMaxSize)
        return;
    QMutexLocker lock(&recentMutex);
    for (int i = 0; i < recentIndexes.size(); ++i) {
        if (recentIndexes.at(i).url == url)
            recentIndexes.removeAt(i--);
    }
    recentIndexes.append({url, index});
    while (recentIndexes.size() > recentCount)
        recentIndexes.removeFirst();
}
