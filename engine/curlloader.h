#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <vector>

// One blocking HTTP request over libcurl with a number of attempts. Callers set the
// public request fields, call load() in whatever thread they run in, then read result,
// the classifiers, headersText() or bodyText(). Body chunks also go out through
// signal_load_body_cb while the transfer runs.
class CurlLoader : public QObject
{
    Q_OBJECT
public:
    explicit CurlLoader(QObject* parent = nullptr);
    ~CurlLoader() override;

    // libcurl's process-wide set-up; called once by main (and by tests) before any thread.
    static void globalInit();

    // Runs the request, at most attempts times; returns result.
    int load(int attempts);

    // The collected header lines (Latin-1), up to the first NUL byte.
    virtual QString headersText();
    // The whole body as text: header lines kept in it as Latin-1, the page in the Unicode
    // form its byte-order mark names, else in the charset that the last response's
    // Content-Type names, else in the one a meta element near its start declares (UTF-8
    // for a UTF-16 or UTF-32 one), else as UTF-8.
    virtual QString bodyText();

    bool isConnectionError() const;   // could not resolve, could not connect, timed out
    bool isError() const;             // anything but success
    bool isOtherError() const;        // an error other than the above and a stopped transfer

    // The first "Content-Length" of the collected headers; 0 when there is none.
    qint64 contentLength();

    // Ends the transfer under way promptly, from any thread, and refuses every later one
    // until clearAbort(). The transfer ends with CURLE_ABORTED_BY_CALLBACK.
    void abort();
    void clearAbort();
    bool isAborted() const;
    // An owner's flag that, while set, ends and refuses transfers the same way as abort().
    // The flag must outlive the loader's use of it.
    void setStopFlag(const std::atomic<bool>* flag) { stopFlag = flag; }

    // HTTP status of the last response whose header block arrived (0 before any).
    int httpStatus() const { return status; }
    // First byte of that response's Content-Range, or -1 when it has none.
    qint64 responseRangeStart() const { return rangeStart; }
    // That response's Content-Length, or -1 when it has none.
    qint64 responseContentLength() const { return responseLength; }
    // The length of the whole resource that response's Content-Range names, or -1.
    qint64 responseRangeTotal() const { return rangeTotal; }
    // That response's ETag when it is a strong one (a weak one can't be sent as If-Range,
    // nor tells byte-equal versions apart), else empty.
    QByteArray responseStrongETag() const;
    // That response's Last-Modified date, or empty.
    QByteArray responseLastModified() const { return lastModified; }

    // Redirects followed in one transfer; one more ends it with CURLE_TOO_MANY_REDIRECTS.
    static const int maxRedirects = 10;

    // True when the last response told that its server gives no ranges: it said
    // "Accept-Ranges: none", or it answered a range from past the first byte with the whole
    // resource while it could not have taken it for another version (see givesNoRanges()).
    bool responseGivesNoRanges() const { return noRangesTold; }

    // Whether the server of url gives no ranges, as far as this run has seen: a successful
    // answer for the address said "Accept-Ranges: none", or a request for a range from
    // past the first byte was answered with the whole resource (200) while the server
    // could not have taken it for another version (no If-Range, or one that names the
    // answer's own). Every loader notes what its answers tell, process-wide, for the
    // address it asked for: one host may serve some paths with ranges and others without.
    static bool givesNoRanges(const QUrl& url);

    // The browser user agents one of which every loader sends.
    static const char* const userAgents[18];

    QUrl url;
    QString referer;
    QString user_agent;
    QString cookie;
    // Total time allowed for one attempt, in seconds; 0: no bound.
    int timeout_s = 60;
    // An attempt that receives nothing for this long ends with CURLE_OPERATION_TIMEDOUT;
    // in milliseconds, 0: no bound. Unlike timeout_s it never cuts a transfer that moves.
    int stall_timeout_ms = 0;
    bool want_body = true;
    bool want_headers = false;
    bool keep_body = true;
    qint64 range_from = 0;
    qint64 range_to = 0;
    // Set: a range is not asked of an address that gives no ranges (givesNoRanges()). A
    // range from the first byte is asked as the whole resource, what such a server sends
    // anyway; any other request ends at once, unsent, with CURLE_RANGE_ERROR, as asking
    // again from the start would bring nothing a transfer before did not.
    bool skip_ignored_ranges = false;
    // Sent as If-Range with a ranged request when not empty: the server then sends the
    // range only while the resource is still this version, else the whole resource.
    QByteArray if_range;
    // The most bytes kept in body, and in headers: a response that brings more ends its
    // transfer with CURLE_FILESIZE_EXCEEDED, and is not tried again.
    qint64 max_kept_size = defaultMaxKeptSize;
    // A body longer than max_kept_size is not refused when this is set: its first
    // max_kept_size bytes are kept, and the transfer ends there with CURLE_OK. For a page,
    // whose start is what is read of it.
    bool keep_start_of_long_body = false;
    static constexpr qint64 defaultMaxKeptSize = 8 * 1024 * 1024;
    int result = 0;
    std::vector<char> headers;
    std::vector<char> body;

signals:
    // One chunk of the body (and of the header lines when want_headers is set too).
    // A receiver connected directly sets *is_end to end the transfer.
    void signal_load_body_cb(void* body, int leigth, int fill_size, int* is_end);

private:
    static size_t curlWriteCallback(char* ptr, size_t size, size_t nmemb, void* loader);
    static size_t curlHeaderCallback(char* ptr, size_t size, size_t nmemb, void* loader);
    int perform(void* curl);
    void writeBody(char* data, int size, int* is_end);
    void noteHeaderLine(const char* line, size_t length);
    void noteArrival();
    bool stalled() const;
    void forgetResponse();
    void pickUserAgent();
    // Notes what the last response told of the server's ranges; ranged: whether the
    // request asked for a range, sentIfRange: the If-Range it sent (empty: none).
    void noteRanges(bool ranged, const QByteArray& sentIfRange);
    static void rememberNoRanges(const QUrl& url);

    std::atomic<bool> aborted{false};
    const std::atomic<bool>* stopFlag = nullptr;
    int status = 0;
    qint64 rangeStart = -1;
    qint64 responseLength = -1;
    qint64 rangeTotal = -1;
    QByteArray etag;
    QByteArray lastModified;
    // The last response said "Accept-Ranges: none".
    bool acceptsNoRanges = false;
    bool noRangesTold = false;
    // The charset the last response's Content-Type names.
    QByteArray charset;
    // Where the last response's page begins in body, behind the header lines kept there.
    size_t pageStart = 0;
    bool inHeaderBlock = false;
    // The transfer brought more than max_kept_size.
    bool overflowed = false;
    // The body was cut at max_kept_size (keep_start_of_long_body).
    bool cut = false;
    std::chrono::steady_clock::time_point lastArrival;
};
