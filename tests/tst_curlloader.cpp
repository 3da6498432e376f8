/*
 * Exercises CurlLoader against a local TestServer that records every request it receives, checking
 * the libcurl result code load(n) returns, where n is the number of attempts. Each test sets the
 * loader's public fields (url, referer, cookie, range, bounds, time-outs, flags) before loading,
 * then reads back body, headers, bodyText(), httpStatus() or the error classifiers, and compares
 * them with the server's request log and the engine's log file. init() clears both, so request
 * counts and log lines belong to one test. Table-driven tests pair a _data slot with rows read by
 * QFETCH or QTEST.
 */
#include "engine/curlloader.h"
#include "engine/log.h"
#include "platform/apppaths.h"
#include "tests/support/testfiles.h"
#include "tests/support/testserver.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QTextCodec>
#include <QThread>
#include <QtTest>

#include <curl/curl.h>

class TestCurlLoader : public QObject
{
    Q_OBJECT

    TestServer server;

    // Valid only after at least one recorded request, since last() on an empty array is undefined.
    QJsonObject lastRequest() { return server.requests().last().toObject(); }

    // Sets loader up for the row of a table of bounded answers: the server's path, whether
    // the header lines are kept too, and the bound.
    void setUpBounded(CurlLoader& loader)
    {
        // QFETCH reads the current data row, so this helper works only when called from a test
        // whose _data slot defines path, headers and bound, as keptAnswerIsBounded and
        // longBodyKeepsItsStart both do.
        QFETCH(QString, path);
        QFETCH(bool, headers);
        QFETCH(qint64, bound);
        loader.url = QUrl(server.url(path));
        loader.want_headers = headers;
        loader.max_kept_size = bound;
    }

private slots:
    void initTestCase()
    {
        // libcurl's global setup is done once, before any loader is made.
        CurlLoader::globalInit();
        // The log file that later tests search lies in the data folder, so that folder must be
        // open first.
        QVERIFY(AppPaths::dataFolder().isOpen());
        QVERIFY(server.start());
        // This page is 30 bytes long, the size the bounded-answer tables use for their exact and
        // one-byte-over rows.
        server.addFile("page.html", "<html><title>Hi</title></html>");
        // Large enough to arrive in many chunks and to be cut at a bound well inside it.
        server.addFile("big.bin", QByteArray(300000, 'x'));
    }

    // Each test sees only its own requests and its own log.
    void init()
    {
        server.clearRequests();
        // Removing the log lets each test's contains() check see only the lines its own transfer
        // wrote.
        QFile::remove(Log::filePath());
    }

    void noAttemptsMakesNoRequest()
    {
        CurlLoader loader;
        loader.url = QUrl(server.url("/page.html"));
        // With zero attempts, load returns 0 and leaves both texts empty without contacting the
        // server.
        QCOMPARE(loader.load(0), 0);
        QVERIFY(loader.bodyText().isEmpty());
        QVERIFY(loader.headersText().isEmpty());
        QCOMPARE(server.requests().size(), 0);
    }

    void userAgentIsOneOfTheList()
    {
        CurlLoader loader;
        bool known = false;
        // The user agent is picked from the fixed list when the loader is constructed; the test
        // only checks membership, not which one.
        for (const char* agent : CurlLoader::userAgents)
            known = known || loader.user_agent == QLatin1String(agent);
        QVERIFY(known);
    }

    void getWithHeadersSendsEveryField()
    {
        CurlLoader loader;
        // The server answers 302 toward page.html, and the redirect is followed within a single
        // attempt, giving two requests.
        loader.url = QUrl(server.url("/redirect?to=/page.html"));
        loader.referer = "http://ref.example/";
        loader.cookie = "a=1";
        loader.want_headers = true;
        QCOMPARE(loader.load(1), 0);
        // Both responses' header blocks stand before the page in the body text.
        const QString body = loader.bodyText();
        QVERIFY(body.startsWith("HTTP/1.1 302"));
        QVERIFY(body.indexOf("HTTP/1.1 200") > 0);
        QVERIFY(body.endsWith("<html><title>Hi</title></html>"));
        // The header text also begins with the redirect's block, not with the final answer's.
        QVERIFY(loader.headersText().startsWith("HTTP/1.1 302"));
        // The status is the final answer's, not the 302.
        QCOMPARE(loader.httpStatus(), 200);
        QCOMPARE(server.requests().size(), 2);
        // The referer, cookie and agent are checked on the redirected request, so they are sent
        // after following a redirect too.
        const QJsonObject r = lastRequest();
        QCOMPARE(r["referer"].toString(), QString("http://ref.example/"));
        QCOMPARE(r["cookie"].toString(), QString("a=1"));
        QCOMPARE(r["user_agent"].toString(), loader.user_agent);
    }

    void headRequestKeepsOnlyHeaders()
    {
        CurlLoader loader;
        loader.url = QUrl(server.url("/big.bin"));
        loader.want_body = false;
        loader.want_headers = true;
        QCOMPARE(loader.load(1), 0);
        // With no body asked for, body holds only the terminating NUL the loader always appends,
        // hence size 1.
        QCOMPARE(loader.body.size(), size_t(1));
        QCOMPARE(lastRequest()["method"].toString(), QString("HEAD"));
        // The length is read from the HEAD answer's Content-Length header.
        QCOMPARE(loader.contentLength(), qint64(300000));
    }

    void rangeText_data()
    {
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("to");
        QTest::addColumn<QString>("range");
        // A range of 0 to 0 means no range, so no Range header is sent at all.
        QTest::newRow("none") << qint64(0) << qint64(0) << QString();
        QTest::newRow("closed") << qint64(100) << qint64(199) << QString("bytes=100-199");
        QTest::newRow("from zero") << qint64(0) << qint64(99) << QString("bytes=0-99");
        // Checks that offsets past 32-bit limits are written in full; 3000000000 would wrap if
        // stored in 32 bits.
        QTest::newRow("beyond 2 GiB") << qint64(3000000000LL) << qint64(3000000099LL)
                                      << QString("bytes=3000000000-3000000099");
    }

    void rangeText()
    {
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        QFETCH(QString, range);
        CurlLoader loader;
        loader.url = QUrl(server.url("/big.bin"));
        loader.range_from = from;
        loader.range_to = to;
        // The result is not checked; only the Range header the server recorded matters.
        loader.load(1);
        QCOMPARE(lastRequest()["range"].toString(), range);
    }

    void serverWithoutRanges_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("head");       // the first request asks for the headers alone,
        QTest::addColumn<qint64>("from");     // else for a range from this byte
        QTest::addColumn<QString>("ifRange"); // "same": naming the resource's own ETag, "other": another's
        QTest::addColumn<bool>("none");       // the server is taken for one without ranges
        // Here the first request is a HEAD, and the server's Accept-Ranges: none alone marks it.
        QTest::newRow("says so") << "/big.bin?acceptranges=none" << true << qint64(0) << "" << true;
        QTest::newRow("ignores a range") << "/big.bin?norange=1" << false << qint64(1000) << "" << true;
        QTest::newRow("ignores a range, If-Range of its version")
            << "/big.bin?norange=1&v=2" << false << qint64(1000) << "same" << true;
        // The server ignores the range only because If-Range names another version, so this whole
        // answer must not mark the server.
        QTest::newRow("If-Range of another version") << "/big.bin?v=3" << false << qint64(1000) << "other" << false;
        // A range from byte 0 may legitimately come back whole, so that answer alone proves
        // nothing.
        QTest::newRow("whole answer from the first byte")
            << "/big.bin?norange=1&v=4" << false << qint64(0) << "" << false;
        QTest::newRow("gives ranges") << "/big.bin?v=5" << false << qint64(1000) << "" << false;
    }

    // What an answer tells of the server's ranges is kept for its address; a loader that
    // skips the ranges such a server ignores sends none to it: one from the first byte goes
    // as a request for the whole resource, any other is not sent.
    void serverWithoutRanges()
    {
        QFETCH(QString, path);
        QFETCH(bool, head);
        QFETCH(qint64, from);
        QFETCH(QString, ifRange);
        QFETCH(bool, none);
        const QUrl url(server.url(path));
        CurlLoader first;
        first.url = url;
        // An If-Range row first fetches headers only, to learn the resource's strong ETag before
        // the ranged request.
        if (!ifRange.isEmpty()) {
            first.want_body = false;
            QCOMPARE(first.load(1), 0);
            // "same" reuses the ETag from the HEAD answer; "other" names one the server won't
            // match.
            first.if_range = ifRange == "same" ? first.responseStrongETag() : QByteArray("\"other\"");
            QVERIFY(!first.if_range.isEmpty());
        }
        first.want_body = !head;
        if (!head) {
            first.range_from = from;
            first.range_to = from + 999;
        }
        QCOMPARE(first.load(1), 0);
        // The verdict is stored per address and read through the static givesNoRanges, shared by
        // every loader.
        QCOMPARE(CurlLoader::givesNoRanges(url), none);

        server.clearRequests();
        CurlLoader later;
        later.url = url;
        // This later loader has range_from 0, so its first range starts at the first byte.
        later.skip_ignored_ranges = true;
        later.range_to = 999;
        // For a server without ranges, 0-999 goes out as a plain request for the whole resource,
        // recorded as an empty Range.
        QCOMPARE(later.load(1), 0);
        later.range_from = 1000;
        later.range_to = 1999;
        // A range from byte 1000 is refused with CURLE_RANGE_ERROR before any request, even with
        // three attempts.
        QCOMPARE(later.load(3), none ? int(CURLE_RANGE_ERROR) : 0);
        // One recorded request with no Range in the none case; otherwise both ranges were sent as
        // asked.
        QCOMPARE(server.getRanges("/big.bin"),
                 none ? QStringList{QString()} : (QStringList{"bytes=0-999", "bytes=1000-1999"}));
    }

    void bodyText_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("type");   // Content-Type sent; empty: the server's guess
        QTest::addColumn<bool>("headers");   // header lines kept in front of the page
        QTest::addColumn<QString>("text");

        // One phrase encoded in three charsets, so each row can tell which decoding was chosen.
        const QString word = QString::fromUtf8("Привет, мир");
        const QByteArray cp1251 = QTextCodec::codecForName("windows-1251")->fromUnicode(word);
        const QByteArray koi8 = QTextCodec::codecForName("KOI8-R")->fromUnicode(word);
        const QByteArray utf8 = word.toUtf8();
        const auto html = [](const QByteArray& head, const QByteArray& text) {
            return "<html><head>" + head + "<title>" + text + "</title></head></html>";
        };
        const QByteArray meta1251 = "<meta charset=\"windows-1251\">";
        const QByteArray equiv1251 = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">";
        const QByteArray metaUtf8 = "<meta charset=\"utf-8\">";
        const QString plain = "text/html";

        // Every row's expected text is the UTF-8 form of the page, since decoding must turn the
        // declared charset back into the same string.
        QTest::newRow("nothing declared: UTF-8") << html("", utf8) << plain << false
                                                 << QString::fromUtf8(html("", utf8));
        QTest::newRow("meta charset") << html(meta1251, cp1251) << plain << false
                                      << QString::fromUtf8(html(meta1251, utf8));
        // Headers are kept in this row, so decoding must work when header lines stand in front of
        // the page.
        QTest::newRow("meta http-equiv") << html(equiv1251, cp1251) << plain << true
                                         << QString::fromUtf8(html(equiv1251, utf8));
        QTest::newRow("Content-Type charset") << html("", cp1251) << "text/html; charset=windows-1251" << true
                                              << QString::fromUtf8(html("", utf8));
        QTest::newRow("quoted, other case") << html("", koi8) << "text/html; Charset=\"koi8-r\"" << false
                                            << QString::fromUtf8(html("", utf8));
        // What the server says goes before what the page says of itself.
        QTest::newRow("header over meta") << html(metaUtf8, koi8) << "text/html; charset=koi8-r" << false
                                          << QString::fromUtf8(html(metaUtf8, utf8));
        // An unknown charset name falls back to UTF-8.
        QTest::newRow("unknown charset: UTF-8") << html("", utf8) << "text/html; charset=x-nonsense" << false
                                                << QString::fromUtf8(html("", utf8));
        // A byte-order mark says what the page is before anything else does; a meta
        // element that could be read byte by byte can't be in UTF-16.
        const QByteArray utf16 = QTextCodec::codecForName("UTF-16LE")->fromUnicode(QString::fromUtf8(html("", utf8)));
        QTest::newRow("UTF-16 with a byte-order mark") << "\xff\xfe" + utf16 << plain << false
                                                       << QString::fromUtf8(html("", utf8));
        // The BOM wins even though Content-Type says utf-8.
        QTest::newRow("byte-order mark over the header") << "\xff\xfe" + utf16 << "text/html; charset=utf-8" << true
                                                         << QString::fromUtf8(html("", utf8));
        const QByteArray metaUtf16 = "<meta charset=\"utf-16\">";
        // Since the page is readable byte by byte, a meta naming UTF-16 is ignored and the page is
        // read as UTF-8.
        QTest::newRow("meta naming UTF-16") << html(metaUtf16, utf8) << plain << false
                                            << QString::fromUtf8(html(metaUtf16, utf8));
        // An empty type leaves Content-Type to the server's guess; the embedded NUL must survive
        // into the text rather than end it.
        QTest::newRow("NUL byte kept") << QByteArray("before\0after", 12) << "" << false
                                       << QString::fromLatin1("before\0after", 12);
    }

    // The whole page comes out as text in the charset it is declared in.
    void bodyText()
    {
        QFETCH(QByteArray, page);
        QFETCH(QString, type);
        QFETCH(bool, headers);
        QFETCH(QString, text);
        // The row's tag becomes the served file's name once every non-word character is replaced
        // by an underscore.
        const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(QRegExp("\\W"), "_");
        server.addFile(name, page);
        CurlLoader loader;
        // The test server sends the percent-encoded type query as the answer's Content-Type.
        loader.url = QUrl(server.url("/" + name + (type.isEmpty() ? "" : "?type=" + QUrl::toPercentEncoding(type))));
        loader.want_headers = headers;
        QCOMPARE(loader.load(1), 0);
        const QString body = loader.bodyText();
        const QString headerLines = loader.headersText();
        // The kept header lines form the exact prefix of bodyText, and the decoded page follows.
        QCOMPARE(body.left(headerLines.size()), headerLines);
        QCOMPARE(headerLines.isEmpty(), !headers);
        QCOMPARE(body.mid(headerLines.size()), text);
        // The raw body is the header bytes plus the page bytes plus one terminating NUL.
        QCOMPARE(loader.body.size(), size_t(headerLines.size() + page.size() + 1));
    }

    void contentLengthIs64Bit()
    {
        CurlLoader loader;
        const QByteArray text = "HTTP/1.1 200 OK\r\nContent-Length: 3000000000\r\n\r\n";
        // contentLength parses the headers buffer as a NUL-terminated text, so the NUL is pushed
        // after the header bytes.
        loader.headers.assign(text.begin(), text.end());
        loader.headers.push_back('\0');
        QCOMPARE(loader.contentLength(), qint64(3000000000LL));
        // An empty buffer, the NUL alone, yields 0.
        loader.headers.assign(1, '\0');
        QCOMPARE(loader.contentLength(), qint64(0));
    }

    void stallTime_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("requests");
        // Far longer than the stall time, bytes coming all along.
        QTest::newRow("slow and steady") << "/big.bin?rate=100000" << 0 << 1;
        // Two attempts mean two requests when each attempt stalls.
        QTest::newRow("silent after a start") << "/big.bin?stall=1000" << int(CURLE_OPERATION_TIMEDOUT) << 2;
        QTest::newRow("silent before the answer") << "/big.bin?delay=3000" << int(CURLE_OPERATION_TIMEDOUT) << 2;
    }

    // A transfer with no bound on its total time ends when nothing arrives for the stall
    // time, and only then; such an end is tried again like a time-out.
    void stallTime()
    {
        QFETCH(QString, path);
        QFETCH(int, result);
        CurlLoader loader;
        loader.url = QUrl(server.url(path));
        // A timeout_s of 0 removes the bound on total time, leaving only the stall time.
        loader.timeout_s = 0;
        loader.stall_timeout_ms = 600;
        QCOMPARE(loader.load(2), result);
        QTEST(server.requests().size(), "requests");
        if (result == 0)
            QCOMPARE(loader.body.size(), size_t(300000 + 1));
        // Only a stalled transfer writes this log line.
        QCOMPARE(TestFiles::read(Log::filePath()).contains("nothing received for 600 ms"), result != 0);
    }

    void keptAnswerIsBounded_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("headers");
        QTest::addColumn<qint64>("bound");
        QTest::addColumn<int>("result");
        const qint64 page = 30;  // page.html
        // The flood answer never ends, so even the default bound is reached.
        QTest::newRow("endless page") << "/flood?forever=1" << true << CurlLoader::defaultMaxKeptSize
                                      << int(CURLE_FILESIZE_EXCEEDED);
        QTest::newRow("endless page, small bound") << "/flood?forever=1" << false << qint64(8192)
                                                   << int(CURLE_FILESIZE_EXCEEDED);
        QTest::newRow("exactly the bound") << "/page.html" << false << page << 0;
        // A bound of 29 bytes against the 30-byte page fails by a single byte.
        QTest::newRow("a byte over") << "/page.html" << false << page - 1 << int(CURLE_FILESIZE_EXCEEDED);
    }

    // An answer longer than the loader keeps ends its transfer, is not asked for again,
    // and counts as a failure of its own.
    void keptAnswerIsBounded()
    {
        QFETCH(qint64, bound);
        QFETCH(int, result);
        CurlLoader loader;
        setUpBounded(loader);
        QCOMPARE(loader.load(5), result);
        // Five attempts are allowed, yet an over-long answer is asked for only once.
        QCOMPARE(server.requests().size(), 1);
        // The kept bytes stay within the bound, plus one for the NUL.
        QVERIFY(qint64(loader.body.size()) <= bound + 1);
        // Exceeding the bound counts as an other error, not a connection error.
        QCOMPARE(loader.isOtherError(), result != 0);
        QCOMPARE(TestFiles::read(Log::filePath()).contains("answer longer than"), result != 0);
    }

    void longBodyKeepsItsStart_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("headers");
        QTest::addColumn<qint64>("bound");
        QTest::addColumn<bool>("cut");
        QTest::addColumn<qint64>("kept");
        const qint64 page = 30;  // page.html
        const qint64 big = 300000;  // big.bin
        const qint64 bound = CurlLoader::defaultMaxKeptSize;
        // The kept count equals the bound whenever the answer is longer, and the full size when it
        // fits.
        QTest::newRow("endless page") << "/flood?forever=1" << true << bound << true << bound;
        QTest::newRow("a byte over") << "/page.html" << false << page - 1 << true << page - 1;
        QTest::newRow("many chunks over") << "/big.bin" << false << qint64(100001) << true << qint64(100001);
        QTest::newRow("exactly the bound") << "/page.html" << false << page << false << page;
        QTest::newRow("within the bound") << "/big.bin" << false << bound << false << big;
    }

    // A loader that keeps the start of a long body ends its transfer at the bound and
    // succeeds with the first bytes of the answer, asked for once.
    void longBodyKeepsItsStart()
    {
        QFETCH(QString, path);
        QFETCH(bool, cut);
        QFETCH(qint64, kept);
        CurlLoader loader;
        setUpBounded(loader);
        loader.keep_start_of_long_body = true;
        // With keep_start_of_long_body set, reaching the bound still returns success.
        QCOMPARE(loader.load(5), 0);
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(qint64(loader.body.size()), kept + 1);
        if (loader.want_headers) {
            // With headers kept, the flood page's start must still be intact after the header
            // lines.
            QVERIFY(loader.bodyText().contains("<title>Flood</title>"));
        } else {
            const QByteArray file = TestFiles::read(server.root() + path);
            // Compares the kept bytes, without the trailing NUL, to the start of the served file.
            QCOMPARE(QByteArray(loader.body.data(), int(kept)), file.left(int(kept)));
        }
        // Only a body actually cut at the bound writes this log line; an exact fit writes nothing.
        QCOMPARE(TestFiles::read(Log::filePath()).contains("its start is kept"), cut);
    }

    // A time-out is tried again, up to the number of attempts.
    void timeoutIsRetried()
    {
        CurlLoader loader;
        loader.url = QUrl(server.url("/big.bin?stall=10"));
        // One second is far shorter than the server's ten-second stall, so each attempt times out.
        loader.timeout_s = 1;
        QCOMPARE(loader.load(2), int(CURLE_OPERATION_TIMEDOUT));
        QVERIFY(loader.isConnectionError());
        QCOMPARE(server.requests().size(), 2);
    }

    // A receiver that ends the transfer ends load() at once, without another attempt.
    void receiverEndsTransfer()
    {
        CurlLoader loader;
        loader.url = QUrl(server.url("/big.bin"));
        int chunks = 0;
        connect(&loader, &CurlLoader::signal_load_body_cb, this,
                [&chunks](void*, int, int, int* is_end) { ++chunks; *is_end = 1; }, Qt::DirectConnection);
        // The loader reports a write error after the single chunk, and it is not tried again.
        QCOMPARE(loader.load(5), int(CURLE_WRITE_ERROR));
        QCOMPARE(chunks, 1);
        // A stop asked for by the receiver is not counted as an other error.
        QVERIFY(!loader.isOtherError());
        QCOMPARE(server.requests().size(), 1);
    }

    // abort() from another thread ends a stalled transfer promptly and refuses later ones.
    void abortEndsStalledTransfer()
    {
        CurlLoader loader;
        loader.url = QUrl(server.url("/big.bin?stall=1000"));
        QElapsedTimer sinceAbort;
        QThread* stopper = QThread::create([&loader, &sinceAbort] {
            QThread::msleep(300);
            // The timer starts just before abort(), so it measures only how fast the transfer
            // reacts.
            sinceAbort.start();
            loader.abort();
        });
        stopper->start();
        QCOMPARE(loader.load(5), int(CURLE_ABORTED_BY_CALLBACK));
        // Well under libcurl's own once-a-second look at a transfer that receives nothing.
        const qint64 took = sinceAbort.elapsed();
        // Well under a second, so the abort is noticed by the loader itself rather than by
        // libcurl's slow periodic check.
        QVERIFY2(took < 500, qPrintable(QString::number(took) + " ms"));
        stopper->wait();
        delete stopper;
        QCOMPARE(server.requests().size(), 1);
        // The abort flag persists, so the next load fails at once without a request.
        QCOMPARE(loader.load(1), int(CURLE_ABORTED_BY_CALLBACK));
        QCOMPARE(server.requests().size(), 1);
        // Clearing the flag makes the same loader usable again.
        loader.clearAbort();
        loader.url = QUrl(server.url("/page.html"));
        QCOMPARE(loader.load(1), 0);
    }

    void redirectsAreBounded_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("requests");
        // Ten redirects and then the page make 11 requests, which succeed.
        QTest::newRow("ten redirects") << "/loop?n=9&to=/page.html" << 0 << 11;
        // The eleventh redirect is not followed, so again 11 requests, ending in a
        // too-many-redirects error.
        QTest::newRow("eleven redirects") << "/loop?n=10&to=/page.html" << int(CURLE_TOO_MANY_REDIRECTS) << 11;
        QTest::newRow("endless loop") << "/loop" << int(CURLE_TOO_MANY_REDIRECTS) << 11;
    }

    // A redirect loop ends the transfer after ten redirects, is not tried again, and the
    // log says why.
    void redirectsAreBounded()
    {
        QFETCH(QString, path);
        QFETCH(int, result);
        CurlLoader loader;
        loader.url = QUrl(server.url(path));
        // Three attempts are allowed, yet the request count shows a redirect loop is not retried.
        QCOMPARE(loader.load(3), result);
        QTEST(server.requests().size(), "requests");
        QCOMPARE(TestFiles::read(Log::filePath()).contains("more than 10 redirects"), result != 0);
    }

    void httpErrorIsNotATransferError()
    {
        CurlLoader loader;
        loader.url = QUrl(server.url("/missing.html"));
        // A 404 is a completed transfer: result 0, one request, and the status is read separately.
        QCOMPARE(loader.load(3), 0);
        QCOMPARE(loader.httpStatus(), 404);
        QCOMPARE(server.requests().size(), 1);
    }

    void classifiers_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("connection");
        QTest::addColumn<bool>("error");
        QTest::addColumn<bool>("other");
        QTest::newRow("ok") << 0 << false << false << false;
        // Codes follow libcurl numbering, as the row names say: resolve, connect and time-out are
        // connection errors.
        QTest::newRow("resolve") << 6 << true << true << false;
        QTest::newRow("connect") << 7 << true << true << false;
        // A write error, used when a receiver ends the transfer, is an error but neither a
        // connection nor an other error.
        QTest::newRow("write") << 23 << false << true << false;
        QTest::newRow("timeout") << 28 << true << true << false;
        QTest::newRow("malformed") << 3 << false << true << true;
        QTest::newRow("bad argument") << 43 << false << true << true;
        // Malformed input, a bad argument and an answer too long are grouped as other errors.
        QTest::newRow("answer too long") << 63 << false << true << true;
    }

    void classifiers()
    {
        QFETCH(int, code);
        CurlLoader loader;
        // Setting result directly tests the classifiers without any transfer.
        loader.result = code;
        QTEST(loader.isConnectionError(), "connection");
        QTEST(loader.isError(), "error");
        QTEST(loader.isOtherError(), "other");
    }
};

QTEST_GUILESS_MAIN(TestCurlLoader)
#include "tst_curlloader.moc"
