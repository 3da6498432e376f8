#include "engine/parserauto.h"

#include "engine/curlthread.h"
#include "engine/log.h"
#include "engine/texthelpers.h"

#include <QRegExp>
#include <QSet>
#include <QSharedPointer>

namespace {

// Separators become blanks, then the text is percent-decoded as Latin-1 bytes; the
// result ends at a decoded NUL byte.
QString decodedForm(QString text)
{
    text.replace("&", " ");
    text.replace("|", " ");
    text.replace(",", " ");
    const std::string decoded = url_decode_string(text.toLatin1().toStdString());
    return QString::fromLatin1(decoded.c_str());
}

} // namespace

ParserAuto::ParserAuto(const QUrl& page_url, const QString& body) : Parser(page_url, body, nullptr)
{
}

Parser::ParseResult ParserAuto::parse()
{
    Log() << "ParserAuto::parse()";
    const QList<QUrl> candidates = scanLinks();
    const QList<QUrl> media = filterMediaUrls(candidates);
    title = pageTitle();
    return probeFormats(media) ? Success : NothingFound;
}

QList<QUrl> ParserAuto::scanLinks()
{
    const QString textA = decodedForm(body);
    const QString textB = decodedForm(textA);
    const QString scan = body + textA + textB;

    // Secure addresses are links as much as plain ones.
    QRegExp pattern("(https?://.+)([\\s\"'<>|\\]\\[\\)\\(]+)");
    pattern.setMinimal(true);
    QList<QUrl> found;
    QSet<QUrl> seen;
    int position = 0;
    for (;;) {
        const int start = pattern.indexIn(scan, position);
        if (start < 0)
            break;
        const QString link = pattern.cap(1);
        if (isCandidateUrl(link)) {
            const QUrl url(link);
            if (!seen.contains(url)) {
                seen.insert(url);
                found.append(url);
            }
        }
        position = start + pattern.matchedLength();
    }
    return found;
}

bool ParserAuto::isCandidateUrl(const QString& text)
{
    if (!QUrl(text).isValid())
        return false;
    static const char* const ignored[] = {".jpg", ".png", ".jpeg", ".gif", ".html", ".js",
                                          ".css", ".ico", ".xml", ".swf", ".json"};
    for (const char* ending : ignored) {
        if (text.endsWith(QLatin1String(ending), Qt::CaseSensitive))
            return false;
    }
    return true;
}

QList<QUrl> ParserAuto::filterMediaUrls(const QList<QUrl>& candidates)
{
    QList<QSharedPointer<CurlThread>> checks;
    int waited = 0;  // checks before this index have ended
    for (const QUrl& candidate : candidates) {
        // At most maxParallel checks at once: wait for the oldest before the next starts.
        while (checks.size() - waited >= maxParallel) {
            if (checks.at(waited)->wait(100))
                ++waited;
            else if (stopRequested())
                break;
        }
        if (stopRequested())
            break;
        QSharedPointer<CurlThread> check(new CurlThread(nullptr));
        check->attempts = 2;
        check->loader.url = candidate;
        check->loader.referer = referer;
        check->loader.cookie = cookie;
        check->loader.timeout_s = 10;
        check->loader.want_body = false;
        check->loader.want_headers = true;
        check->start(QThread::NormalPriority);
        checks.append(check);
    }
    for (; waited < checks.size(); ++waited) {
        while (!checks.at(waited)->wait(100)) {
            if (stopRequested()) {
                for (const auto& check : checks)
                    check->loader.abort();
            }
        }
    }
    if (stopRequested())
        return QList<QUrl>();

    QList<QUrl> media;
    for (const auto& check : checks) {
        const QString headers = check->loader.headersText();
        Log() << "\n" << check->loader.url.toString();
        Log() << headers;
        if (headers.contains("video/") || headers.contains("audio/"))
            media.append(check->loader.url);
    }
    return media;
}
