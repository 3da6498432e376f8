#pragma once

#include "engine/mp4index.h"

#include <QSharedPointer>
#include <QString>
#include <QUrl>

class CurlThread;

// Fetches the index of an MP4 file that lies behind its media data, apart from the
// file's download: once the download's first bytes show where the index begins, a range
// request from there brings it, in a thread of its own, and ends when the index is whole.
// A server that answers without the range (or is known to give none), a failed fetch, an
// index or media data that would reach past the length the server states, or a file of
// any other kind leave no index: the download is then read from its start alone.
//
// The owner polls look() as the download grows, from one thread.
class Mp4IndexFetch
{
public:
    Mp4IndexFetch(const QUrl& url, const QString& referer, const QString& cookie);
    // Ends a fetch under way and waits for it; it ends promptly.
    ~Mp4IndexFetch();

    // Looks at the start of file, the address's download (opened through its folder, as
    // PinnedFile does), of a resource of totalSize bytes as its server states it (the
    // download's length; 0 or less while it is not known, and nothing is decided then);
    // starts the fetch when the index lies behind the media data, and takes its outcome
    // once it has ended. Returns at once.
    void look(const QString& file, qint64 totalSize);
    // The index once it has arrived; null until then, and when none comes.
    QSharedPointer<const Mp4Index> index() const { return fetched; }

private:
    enum class State { Looking, Fetching, Done };

    void takeOutcome();
    // The index fetched for the same address, offset and length a short while ago, if
    // any; a preview follows the page's probe, and each would fetch it otherwise.
    static QSharedPointer<const Mp4Index> recent(const QUrl& url, qint64 offset, qint64 totalSize);
    static void remember(const QUrl& url, const QSharedPointer<const Mp4Index>& index);

    QUrl url;
    QString referer;
    QString cookie;
    State state = State::Looking;
    qint64 offset = -1;
    qint64 total = 0;
    QSharedPointer<CurlThread> thread;
    QSharedPointer<const Mp4Index> fetched;
};
