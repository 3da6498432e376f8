/*
 * Runs one HTTP request per attempt through a libcurl easy handle placed in a private multi
 * handle, so the abort flags and a stall clock are checked between polls. load() resets the
 * per-attempt state, builds the request from the public fields and hands it to perform(). While it
 * runs, libcurl calls curlHeaderCallback, which parses status and range headers through
 * noteHeaderLine(), and curlWriteCallback, which keeps bytes in body through writeBody() and
 * passes each chunk on by signal. After the transfer, noteRanges() adds addresses whose servers
 * give no ranges to a mutex-guarded list shared by all loaders, which givesNoRanges() reads.
 * bodyText() later decodes the kept page.
 */
#include "engine/curlloader.h"

#include "engine/log.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QRegExp>
#include <QTextCodec>

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>

namespace {

// The addresses whose servers give no ranges, oldest first; the oldest go past a bound.
QMutex noRangesMutex;
QList<QUrl> noRanges;
// Once 256 addresses are listed, adding another drops the first, so a lookup scans at most 256
// entries.
const int maxNoRanges = 256;

} // namespace

// The count 18 appears in the header's array bound and in pickUserAgent()'s modulus as well; all
// three must change together.
const char* const CurlLoader::userAgents[18] = {
    "Opera/9.60 (Windows NT 5.1; U; MRA 5.6 (build 03384); ru) Presto/2.1.1",
    "Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 5.1; Trident/4.0; GTB6.4; InfoPath.1)",
    "Mozilla/5.0 (Windows; U; Windows NT 6.0; de; rv:1.9.0.17) Gecko/2009122116 Firefox/3.0.17 (.NET CLR 3.5.30729)",
    "Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.1; WOW64; Trident/4.0; GTB6.4; SLCC2; .NET CLR 2.0.50727; .NET CLR 3.5.30729; .NET CLR 3.0.30729; Media Center PC 6.0; MDDC; OfficeLiveConnector.1.3; OfficeLivePatch.0.0; .NAP 1.1)",
    "Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 5.1; Trident/4.0)",
    "Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US; rv:1.9.1.8) Gecko/20100202 Firefox/3.5.8 (.NET CLR 3.5.30729)",
    "Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 5.1; Trident/4.0; GTB6.4; .NET CLR 1.1.4322; .NET CLR 2.0.50727; InfoPath.1; FDM; .NET CLR 3.0.4506.2152; .NET CLR 3.5.30729)",
    "Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.1; WOW64; Trident/4.0; Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1) ; SLCC2; .NET CLR 2.0.50727; .NET CLR 3.5.30729; .NET CLR 3.0.30729; Media Center PC 6.0; MDDC)",
    "Mozilla/5.0 (Macintosh; U; Intel Mac OS X 10_5_8; de) AppleWebKit/531.21.8 (KHTML, like Gecko) Version/4.0.4 Safari/531.21.10",
    "Opera/9.80 (Windows NT 5.1; U; en-gb) Presto/2.2.15 Version/10.10",
    "Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US; rv:1.9.2) Gecko/20100115 Firefox/3.6",
    "Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 5.1; Trident/4.0; GTB6.4; .NET CLR 1.0.3705; .NET CLR 1.1.4322; Media Center PC 4.0; .NET CLR 2.0.50727; .NET CLR 3.0.4506.2152; .NET CLR 3.5.30729)",
    "Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US; rv:1.9.2) Gecko/20100115 Firefox/3.6",
    "Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.0; Trident/4.0; GTB6.4; SLCC1; .NET CLR 2.0.50727; MDDC; .NET CLR 3.5.30729; InfoPath.2; .NET CLR 3.0.30729; AskTB5.4)",
    "Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.0; Trident/4.0; SLCC1; .NET CLR 2.0.50727; Media Center PC 5.0; .NET CLR 3.5.30729; .NET CLR 3.0.30729)",
    "Mozilla/5.0 (Windows; U; Windows NT 6.0; fr; rv:1.9.2) Gecko/20100115 Firefox/3.6 (.NET CLR 3.5.30729) FBSMTWB",
    "Mozilla/5.0 (Windows; U; Windows NT 6.0; en-US; rv:1.9.2) Gecko/20100115 Firefox/3.6 (.NET CLR 3.5.30729)",
    "Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US) AppleWebKit/532.5 (KHTML, like Gecko) Chrome/4.0.249.89 Safari/532.5",
};

CurlLoader::CurlLoader(QObject* parent) : QObject(parent)
{
    // The agent is chosen once per loader; a caller may still overwrite user_agent before load().
    pickUserAgent();
}

CurlLoader::~CurlLoader() = default;

void CurlLoader::globalInit()
{
    curl_global_init(CURL_GLOBAL_ALL);
}

void CurlLoader::pickUserAgent()
{
    // rand() % 18 gives an index from 0 to 17; rand() is not seeded here, so the choice follows
    // whatever seed the process set.
    user_agent = QString::fromLatin1(userAgents[rand() % 18]);
}

void CurlLoader::abort()
{
    // The atomic store is read by perform() in the loader's own thread at each poll of at most 100
    // ms.
    aborted.store(true);
}

void CurlLoader::clearAbort()
{
    // An aborted loader refuses every attempt until this runs, because load() checks isAborted()
    // before sending.
    aborted.store(false);
}

bool CurlLoader::isAborted() const
{
    // Either flag is enough; stopFlag is only read here, so it keeps refusing transfers for as
    // long as its owner leaves it set.
    return aborted.load() || (stopFlag && stopFlag->load());
}

int CurlLoader::load(int attempts)
{
    // With zero or negative attempts nothing is sent, and the previous result (0 on a new loader)
    // comes back unchanged.
    if (attempts < 1)
        return result;

    for (int attempt = 0;;) {
        // Each attempt starts from empty buffers and an unknown response, so a failed attempt's
        // partial data never mixes with the next one's.
        body.clear();
        headers.clear();
        forgetResponse();
        status = 0;
        pageStart = 0;
        inHeaderBlock = false;
        overflowed = false;
        cut = false;

        // A range is asked only of a server that may give it (skip_ignored_ranges).
        bool ranged = range_to != 0 || range_from != 0;
        const bool skipped = ranged && skip_ignored_ranges && givesNoRanges(url);
        // A listed address asked for 0-999 gets a plain request for the whole resource, because no
        // Range option is set once ranged is false.
        if (skipped)
            ranged = false;
        // An abort set before the attempt ends it with no request made; that code stops the retry
        // loop below.
        if (isAborted()) {
            result = CURLE_ABORTED_BY_CALLBACK;
        } else if (skipped && range_from > 0) {
            result = CURLE_RANGE_ERROR;
            Log() << "CurlLoader: the server gives no ranges, none asked of it:" << url.toString();
        } else {
            CURL* curl = curl_easy_init();
            result = CURLE_OK;
            if (!curl) {
                // This code is not among the final ones checked below, so a failed handle creation
                // is tried again while attempts remain.
                result = CURLE_BAD_FUNCTION_ARGUMENT;
            } else {
                // libcurl copies every string option, so the temporaries may go.
                curl_easy_setopt(curl, CURLOPT_URL, url.toEncoded().constData());
                curl_easy_setopt(curl, CURLOPT_REFERER, referer.toLatin1().constData());
                curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent.toLatin1().constData());
                curl_easy_setopt(curl, CURLOPT_COOKIE, cookie.toLatin1().constData());
                curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
                curl_easy_setopt(curl, CURLOPT_MAXREDIRS, long(maxRedirects));
                // libcurl reads 0 as no limit, which matches what timeout_s 0 means.
                curl_easy_setopt(curl, CURLOPT_TIMEOUT, long(timeout_s));
                curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
                // Worker threads: no signals for time-outs.
                curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
                // A body that streams to a receiver (a file download) comes in larger
                // chunks: fewer calls and writes per megabyte.
                if (want_body && !keep_body)
                    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 100L * 1024);
                curl_slist* requestHeaders = nullptr;
                QByteArray sentIfRange;
                if (ranged) {
                    // range_from 1000 and range_to 4999 give "1000-4999".
                    const QByteArray range = QByteArray::number(range_from) + '-' + QByteArray::number(range_to);
                    curl_easy_setopt(curl, CURLOPT_RANGE, range.constData());
                    // An If-Range holding CR or LF would split into a further header line, so it
                    // is dropped and the range goes out without it.
                    if (!if_range.isEmpty() && !if_range.contains('\r') && !if_range.contains('\n')) {
                        // Kept so noteRanges() can tell whether a 200 answer could mean the
                        // version changed.
                        sentIfRange = if_range;
                        const QByteArray line = "If-Range: " + if_range;
                        requestHeaders = curl_slist_append(requestHeaders, line.constData());
                        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, requestHeaders);
                    }
                }
                // Status lines are always noted; the lines are kept only when asked for.
                curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &CurlLoader::curlHeaderCallback);
                // The static callbacks cast this data pointer back to the loader, so the loader
                // must outlive the transfer.
                curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
                if (want_headers)
                    curl_easy_setopt(curl, CURLOPT_HEADER, 1L);
                // Without a body the header lines that CURLOPT_HEADER hands to the writer
                // are dropped by it rather than printed.
                curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CurlLoader::curlWriteCallback);
                curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
                // CURLOPT_NOBODY makes the request a HEAD, so no page bytes are sent.
                curl_easy_setopt(curl, CURLOPT_NOBODY, want_body ? 0L : 1L);

                result = perform(curl);
                curl_easy_cleanup(curl);
                // The header list is freed only after the easy handle is cleaned up, since libcurl
                // may use it until then.
                curl_slist_free_all(requestHeaders);
                // Runs whatever the outcome, so an aborted or failed transfer that already got a
                // 2xx header block can still mark the address.
                noteRanges(ranged, sentIfRange);
            }
        }
        if (result == CURLE_TOO_MANY_REDIRECTS)
            Log() << "CurlLoader: more than" << maxRedirects << "redirects, giving up:" << url.toString();
        // The callback returning 0 leaves libcurl's own code, CURLE_WRITE_ERROR; overflow replaces
        // it so the caller sees CURLE_FILESIZE_EXCEEDED.
        if (overflowed) {
            result = CURLE_FILESIZE_EXCEEDED;
            Log() << "CurlLoader: answer longer than" << max_kept_size << "bytes, ended:" << url.toString();
        } else if (cut && result == CURLE_WRITE_ERROR) {
            result = CURLE_OK;
            Log() << "CurlLoader: answer longer than" << max_kept_size << "bytes, its start is kept:"
                  << url.toString();
        }

        // These NULs let headersText() read headers.data() as a C string; bodyText() skips the
        // body's one, e.g. a 500-byte body leaves size 501.
        body.push_back('\0');
        headers.push_back('\0');

        // A redirect loop stays one, and an answer without end is not asked for again.
        if (result == CURLE_OK || result == CURLE_COULDNT_RESOLVE_HOST || result == CURLE_WRITE_ERROR
            || result == CURLE_ABORTED_BY_CALLBACK || result == CURLE_TOO_MANY_REDIRECTS
            || result == CURLE_FILESIZE_EXCEEDED || result == CURLE_RANGE_ERROR)
            return result;
        // Other failures, such as a refused connection or a time-out, are retried; attempts 3
        // means at most three requests.
        if (++attempt >= attempts)
            return result;
    }
}

// Runs the transfer set up on curl, looking at the abort flags and at the time since
// anything arrived at least every 100 ms, also while nothing arrives (a stalled server, a
// slow connect).
int CurlLoader::perform(void* handle)
{
    CURL* curl = static_cast<CURL*>(handle);
    // The stall clock starts with the attempt, so a connect that never completes also counts as a
    // stall.
    noteArrival();
    CURLM* multi = curl_multi_init();
    if (!multi)
        return CURLE_OUT_OF_MEMORY;
    int code = CURLE_OK;
    if (curl_multi_add_handle(multi, curl) != CURLM_OK) {
        code = CURLE_FAILED_INIT;
    } else {
        for (;;) {
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                code = CURLE_FAILED_INIT;
                break;
            }
            // Once the handle stops running, its completion message carries the transfer's own
            // code; without one, code stays CURLE_OK.
            if (!running) {
                int left = 0;
                while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
                    if (message->msg == CURLMSG_DONE)
                        code = message->data.result;
                }
                break;
            }
            // Checked only while the transfer runs, so one that finished in this same step keeps
            // its real result even if an abort arrived.
            if (isAborted()) {
                code = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            if (stalled()) {
                Log() << "CurlLoader: nothing received for" << stall_timeout_ms << "ms, ended:" << url.toString();
                code = CURLE_OPERATION_TIMEDOUT;
                break;
            }
            // Waits up to 100 ms for socket activity; this bound is how late an abort or a stall
            // can be seen.
            if (curl_multi_poll(multi, nullptr, 0, 100, nullptr) != CURLM_OK) {
                code = CURLE_FAILED_INIT;
                break;
            }
        }
        // The easy handle is detached before the multi handle goes, leaving it for load() to clean
        // up.
        curl_multi_remove_handle(multi, curl);
    }
    curl_multi_cleanup(multi);
    return code;
}

void CurlLoader::noteArrival()
{
    lastArrival = std::chrono::steady_clock::now();
}

bool CurlLoader::stalled() const
{
    // With stall_timeout_ms 5000, an attempt whose last byte came 5.1 s ago is stalled.
    return stall_timeout_ms > 0
        && std::chrono::steady_clock::now() - lastArrival > std::chrono::milliseconds(stall_timeout_ms);
}

size_t CurlLoader::curlWriteCallback(char* ptr, size_t size, size_t nmemb, void* data)
{
    auto* loader = static_cast<CurlLoader*>(data);
    const size_t bytes = size * nmemb;
    // Every chunk resets the stall clock, also one dropped because no body is wanted.
    loader->noteArrival();
    // All bytes are claimed as taken so libcurl goes on; header lines from CURLOPT_HEADER end here
    // when no body is wanted.
    if (!loader->want_body)
        return bytes;
    int is_end = 0;
    loader->writeBody(ptr, static_cast<int>(bytes), &is_end);
    // Returning 0 instead of bytes makes libcurl end the transfer with CURLE_WRITE_ERROR, which
    // load() reads together with overflowed and cut.
    return is_end ? 0 : bytes;
}

void CurlLoader::writeBody(char* data, int size, int* is_end)
{
    // Without keep_body nothing is stored and no size limit applies; chunks only go to the signal.
    if (keep_body && size >= 1) {
        // With 100 bytes of room left, a 16 KiB chunk either overflows or, when starts are kept,
        // has only its first 100 bytes stored and signalled.
        const qint64 room = max_kept_size - qint64(body.size());
        if (size > room) {
            if (!keep_start_of_long_body) {
                overflowed = true;
                *is_end = 1;
                return;
            }
            // What fits is kept and handed on; the transfer ends behind it.
            cut = true;
            size = int(qMax<qint64>(room, 0));
        }
        body.insert(body.end(), data, data + size);
    }
    emit signal_load_body_cb(data, size, 0, is_end);
    // A cut ends the transfer whatever the receiver set.
    if (cut)
        *is_end = 1;
}

size_t CurlLoader::curlHeaderCallback(char* ptr, size_t size, size_t nmemb, void* data)
{
    auto* loader = static_cast<CurlLoader*>(data);
    const size_t bytes = size * nmemb;
    loader->noteArrival();
    // Status and range headers are parsed from every line, whether or not want_headers keeps them.
    loader->noteHeaderLine(ptr, bytes);
    if (loader->want_headers) {
        // The limit counts the kept lines of every response, redirects included.
        if (qint64(loader->headers.size() + bytes) > loader->max_kept_size) {
            loader->overflowed = true;
            return 0;
        }
        loader->headers.insert(loader->headers.end(), ptr, ptr + bytes);
    }
    // The header lines that the writer keeps in body come before this call: the page
    // begins behind the empty line that ends a block (trailers after the page don't move it).
    if (loader->inHeaderBlock && loader->want_headers && loader->want_body)
        loader->pageStart = loader->body.size();
    // A line of at most two bytes that starts with CR or LF is the "\r\n" or "\n" ending a header
    // block.
    if (bytes <= 2 && (bytes == 0 || ptr[0] == '\r' || ptr[0] == '\n'))
        loader->inHeaderBlock = false;
    return bytes;
}

void CurlLoader::noteRanges(bool ranged, const QByteArray& sentIfRange)
{
    // A 404 or a redirect tells nothing about ranges; noRangesTold stays false, as
    // forgetResponse() left it.
    if (status < 200 || status >= 300)
        return;
    // A range from the first byte may be answered whole by a server that has ranges; and
    // an If-Range that names another version asks for the whole resource.
    const bool ignored = ranged && range_from > 0 && status == 200
                         && (sentIfRange.isEmpty() || sentIfRange == responseStrongETag()
                             || sentIfRange == lastModified);
    noRangesTold = acceptsNoRanges || ignored;
    if (noRangesTold)
        rememberNoRanges(url);
}

void CurlLoader::rememberNoRanges(const QUrl& url)
{
    QMutexLocker lock(&noRangesMutex);
    // Each address is logged once and takes only one slot.
    if (noRanges.contains(url))
        return;
    Log() << "CurlLoader: the server gives no ranges:" << url.toString();
    noRanges.append(url);
    while (noRanges.size() > maxNoRanges)
        noRanges.removeFirst();
}

bool CurlLoader::givesNoRanges(const QUrl& url)
{
    QMutexLocker lock(&noRangesMutex);
    // QUrl equality compares the whole address, so two paths on one host are separate entries.
    return noRanges.contains(url);
}

void CurlLoader::forgetResponse()
{
    // Also runs at each new status line, so a redirect's headers never reach the final response's
    // fields.
    acceptsNoRanges = false;
    noRangesTold = false;
    rangeStart = -1;
    rangeTotal = -1;
    responseLength = -1;
    etag.clear();
    lastModified.clear();
    charset.clear();
}

void CurlLoader::noteHeaderLine(const char* line, size_t length)
{
    // With no colon, colon is -1 and name and value both hold the whole line; of such lines only a
    // status line is used.
    const QByteArray text = QByteArray(line, int(length)).trimmed();
    const int colon = text.indexOf(':');
    const QByteArray name = text.left(colon).trimmed().toLower();
    const QByteArray value = text.mid(colon + 1).trimmed();
    if (text.startsWith("HTTP/")) {
        // A new response (a redirect, or the final one) starts.
        const QList<QByteArray> parts = text.split(' ');
        // "HTTP/1.1 206 Partial Content" gives 206; a missing or non-numeric second field gives 0.
        status = parts.size() > 1 ? parts.at(1).toInt() : 0;
        forgetResponse();
        inHeaderBlock = true;
    } else if (colon < 0) {
        return;
    } else if (name == "content-length") {
        bool ok = false;
        const qint64 length = value.toLongLong(&ok);
        responseLength = ok && length >= 0 ? length : -1;
    } else if (name == "content-range") {
        // "Content-Range: bytes 1000-4999/5000"
        QByteArray range = value;
        if (range.startsWith("bytes"))
            range = range.mid(5).trimmed();
        bool ok = false;
        const qint64 start = range.left(range.indexOf('-')).toLongLong(&ok);
        rangeStart = ok ? start : -1;
        const int slash = range.indexOf('/');
        const qint64 whole = slash < 0 ? -1 : range.mid(slash + 1).toLongLong(&ok);
        rangeTotal = slash >= 0 && ok && whole >= 0 ? whole : -1;
    } else if (name == "content-type") {
        // "Content-Type: text/html; charset=windows-1251"
        charset.clear();
        // The last charset parameter wins, and quotes are removed only when both ends match:
        // charset="utf-8" gives utf-8.
        for (const QByteArray& parameter : value.split(';')) {
            const QByteArray p = parameter.trimmed();
            if (p.toLower().startsWith("charset=")) {
                charset = p.mid(8).trimmed();
                if (charset.size() >= 2 && (charset.startsWith('"') || charset.startsWith('\''))
                    && charset.endsWith(charset.at(0)))
                    charset = charset.mid(1, charset.size() - 2);
            }
        }
    } else if (name == "accept-ranges") {
        // Only the token none, in any case, marks the server; "bytes" or any other value clears
        // the mark for this response.
        acceptsNoRanges = value.toLower() == "none";
    } else if (name == "etag") {
        etag = value;
    } else if (name == "last-modified") {
        lastModified = value;
    }
}

QByteArray CurlLoader::responseStrongETag() const
{
    // A weak tag such as W/"abc" yields empty; a strong one is returned as sent, quotes included.
    return etag.startsWith("W/") ? QByteArray() : etag;
}

QString CurlLoader::headersText()
{
    return headers.empty() ? QString() : QString::fromLatin1(headers.data());
}

QString CurlLoader::bodyText()
{
    if (body.empty())
        return QString();
    // Not the NUL that load() puts behind the bytes; NULs of the body itself stay.
    const size_t length = body.size() - (body.back() == '\0' ? 1 : 0);
    // Capping at length turns a pageStart past the kept bytes into an empty page; with 501 bytes
    // and pageStart 200, the page is bytes 200 to 499.
    const size_t start = qMin(pageStart, length);
    const QByteArray page = QByteArray::fromRawData(body.data() + start, int(length - start));
    QTextCodec* const utf8 = QTextCodec::codecForName("UTF-8");
    // A byte-order mark goes before what the server says.
    QTextCodec* codec = QTextCodec::codecForUtfText(page, nullptr);
    const bool marked = codec != nullptr;
    if (!codec && !charset.isEmpty())
        codec = QTextCodec::codecForName(charset);
    if (!codec) {
        // Scans the page's start for a declared charset and falls back to UTF-8 when none is
        // found.
        codec = QTextCodec::codecForHtml(page, utf8);
        // A meta element that could be read byte by byte: the page is not in UTF-16 or 32.
        const int mib = codec->mibEnum();
        if (mib == 1013 || mib == 1014 || mib == 1015 || mib == 1017 || mib == 1018 || mib == 1019)
            codec = utf8;
    }
    QString text = codec->toUnicode(page);
    // The mark is removed only when it chose the codec, so a U+FEFF at the start of a page decoded
    // by its named charset stays.
    if (marked && text.startsWith(QChar(QChar::ByteOrderMark)))
        text.remove(0, 1);
    // With no header lines kept, start is 0 and only the decoded page comes back.
    return QString::fromLatin1(body.data(), int(start)) + text;
}

bool CurlLoader::isConnectionError() const
{
    return result == CURLE_COULDNT_RESOLVE_HOST || result == CURLE_COULDNT_CONNECT
        || result == CURLE_OPERATION_TIMEDOUT;
}

bool CurlLoader::isError() const
{
    return result != CURLE_OK;
}

bool CurlLoader::isOtherError() const
{
    // CURLE_ABORTED_BY_CALLBACK, CURLE_FILESIZE_EXCEEDED and CURLE_RANGE_ERROR do count as other
    // errors.
    return result != CURLE_OK && result != CURLE_COULDNT_RESOLVE_HOST && result != CURLE_COULDNT_CONNECT
        && result != CURLE_WRITE_ERROR && result != CURLE_OPERATION_TIMEDOUT;
}

qint64 CurlLoader::contentLength()
{
    // The match is case-sensitive and takes the first occurrence over all kept responses,
    // redirects included; without want_headers nothing is collected and the result is 0.
    QRegExp pattern("Content-Length:\\s*(\\d+)");
    if (pattern.indexIn(headersText(), 0) < 0)
        return 0;
    bool ok = false;
    const qint64 length = pattern.cap(1).toLongLong(&ok, 10);
    return ok ? length : 0;
}
