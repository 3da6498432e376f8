#include "engine/parserauto.h"

#include "engine/curlthread.h"
#include "engine/log.h"
#include "engine/texthelpers.h"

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

namespace {

// The characters that end an address in page text.
bool endsAddress(QChar c)
{
    switch (c.unicode()) {
    case '"': case '\'': case '<': case '>': case '|': case '[': case ']': case '(': case ')':
        return true;
    default:
        return c.isSpace();
    }
}

// Where the next address ("http://" or "https://") at or after from starts in text, and
// the length of its scheme part; -1 when there is none.
int nextAddress(const QString& text, int from, int* schemeLength)
{
    static const QString http = QStringLiteral("http");
    for (int at = text.indexOf(http, from); at >= 0; at = text.indexOf(http, at + 1)) {
        const QStringRef rest = text.midRef(at + 4, 4);
        if (rest.startsWith(QLatin1String("://"))) {
            *schemeLength = 7;
            return at;
        }
        if (rest.startsWith(QLatin1String("s://"))) {
            *schemeLength = 8;
            return at;
        }
    }
    return -1;
}

} // namespace

QList<QUrl> ParserAuto::scanLinks()
{
    QString page = body;
    if (page.size() > maxScannedLength) {
        Log() << "ParserAuto: page of" << page.size() << "characters, only the first" << maxScannedLength
              << "are scanned";
        page.truncate(maxScannedLength);
    }
    QList<QUrl> found;
    if (stopRequested())
        return found;
    const QString textA = decodedForm(page);
    const QString textB = decodedForm(textA);
    const QString scan = page + textA + textB;

    // An address is the scheme, at least one character of any kind, and everything up to
    // the next end character. One pass over the text: each address is looked at once,
    // and the scan goes on after its end character. An address without an end character
    // behind it ends the scan, as no later one can have one either.
    QSet<QString> seenTexts;
    QSet<QUrl> seen;
    int position = 0;
    for (int count = 1;; ++count) {
        if (count % 4096 == 0 && stopRequested())
            break;
        int schemeLength = 0;
        const int start = nextAddress(scan, position, &schemeLength);
        if (start < 0)
            break;
        int end = start + schemeLength + 1;
        while (end < scan.size() && !endsAddress(scan.at(end)))
            ++end;
        if (end >= scan.size())
            break;
        const QString link = scan.mid(start, end - start);
        position = end + 1;
        // A page may repeat one address many times: each text is judged once.
        if (seenTexts.contains(link))
            continue;
        seenTexts.insert(link);
        if (isCandidateUrl(link)) {
            const QUrl url(link);
            if (!seen.contains(url)) {
                seen.insert(url);
                found.append(url);
            }
        }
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
