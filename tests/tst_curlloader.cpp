#include "engine/curlloader.h"
#include "engine/log.h"
#include "platform/apppaths.h"
#include "tests/support/testfiles.h"
#include "tests/support/testserver.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QThread>
#include <QtTest>

#include <curl/curl.h>

class TestCurlLoader : public QObject
{
    Q_OBJECT

    TestServer server;

    QJsonObject lastRequest() { return server.requests().last().toObject(); }

private slots:
    void initTestCase()
    {
        CurlLoader::globalInit();
        QVERIFY(AppPaths::ensureAppDataDir());
        QVERIFY(server.start());
        server.addFile("page.html", "<html><title>Hi</title></html>");
        server.addFile("nul.bin", QByteArray("before\0after", 12));
        server.addFile("big.bin", QByteArray(300000, 'x'));
    }

    void init() { server.clearRequests(); }

    void noAttemptsMakesNoRequest()
    {
        CurlLoader loader;
        loader.url = QUrl(server.url("/page.html"));
        QCOMPARE(loader.load(0), 0);
        QVERIFY(loader.bodyText().isEmpty());
        QVERIFY(loader.headersText().isEmpty());
        QCOMPARE(server.requests().size(), 0);
    }

    void userAgentIsOneOfTheList()
    {
        CurlLoader loader;
        bool known = false;
        for (const char* agent : CurlLoader::userAgents)
            known = known || loader.user_agent == QLatin1String(agent);
        QVERIFY(known);
    }

    void getWithHeadersSendsEveryField()
    {
        CurlLoader loader;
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
        QVERIFY(loader.headersText().startsWith("HTTP/1.1 302"));
        QCOMPARE(loader.httpStatus(), 200);
        QCOMPARE(server.requests().size(), 2);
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
        QCOMPARE(loader.body.size(), size_t(1));
        QCOMPARE(lastRequest()["method"].toString(), QString("HEAD"));
        QCOMPARE(loader.contentLength(), qint64(300000));
    }

    void rangeText_data()
    {
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("to");
        QTest::addColumn<QString>("range");
        QTest::newRow("none") << qint64(0) << qint64(0) << QString();
        QTest::newRow("closed") << qint64(100) << qint64(199) << QString("bytes=100-199");
        QTest::newRow("from zero") << qint64(0) << qint64(99) << QString("bytes=0-99");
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
        loader.load(1);
        QCOMPARE(lastRequest()["range"].toString(), range);
    }

    void bodyTextEndsAtNul()
    {
        CurlLoader loader;
        loader.url = QUrl(server.url("/nul.bin"));
        QCOMPARE(loader.load(1), 0);
        QCOMPARE(loader.bodyText(), QString("before"));
        QCOMPARE(loader.body.size(), size_t(13));
    }

    void contentLengthIs64Bit()
    {
        CurlLoader loader;
        const QByteArray text = "HTTP/1.1 200 OK\r\nContent-Length: 3000000000\r\n\r\n";
        loader.headers.assign(text.begin(), text.end());
        loader.headers.push_back('\0');
        QCOMPARE(loader.contentLength(), qint64(3000000000LL));
        loader.headers.assign(1, '\0');
        QCOMPARE(loader.contentLength(), qint64(0));
    }

    // A time-out is tried again, up to the number of attempts.
    void timeoutIsRetried()
    {
        CurlLoader loader;
        loader.url = QUrl(server.url("/big.bin?stall=10"));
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
        QCOMPARE(loader.load(5), int(CURLE_WRITE_ERROR));
        QCOMPARE(chunks, 1);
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
            sinceAbort.start();
            loader.abort();
        });
        stopper->start();
        QCOMPARE(loader.load(5), int(CURLE_ABORTED_BY_CALLBACK));
        // Well under libcurl's own once-a-second look at a transfer that receives nothing.
        const qint64 took = sinceAbort.elapsed();
        QVERIFY2(took < 500, qPrintable(QString::number(took) + " ms"));
        stopper->wait();
        delete stopper;
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(loader.load(1), int(CURLE_ABORTED_BY_CALLBACK));
        QCOMPARE(server.requests().size(), 1);
        loader.clearAbort();
        loader.url = QUrl(server.url("/page.html"));
        QCOMPARE(loader.load(1), 0);
    }

    void redirectsAreBounded_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("requests");
        QTest::newRow("ten redirects") << "/loop?n=9&to=/page.html" << 0 << 11;
        QTest::newRow("eleven redirects") << "/loop?n=10&to=/page.html" << int(CURLE_TOO_MANY_REDIRECTS) << 11;
        QTest::newRow("endless loop") << "/loop" << int(CURLE_TOO_MANY_REDIRECTS) << 11;
    }

    // A redirect loop ends the transfer after ten redirects, is not tried again, and the
    // log says why.
    void redirectsAreBounded()
    {
        QFETCH(QString, path);
        QFETCH(int, result);
        QFile::remove(Log::filePath());
        CurlLoader loader;
        loader.url = QUrl(server.url(path));
        QCOMPARE(loader.load(3), result);
        QTEST(server.requests().size(), "requests");
        QCOMPARE(TestFiles::read(Log::filePath()).contains("more than 10 redirects"), result != 0);
    }

    void httpErrorIsNotATransferError()
    {
        CurlLoader loader;
        loader.url = QUrl(server.url("/missing.html"));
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
        QTest::newRow("resolve") << 6 << true << true << false;
        QTest::newRow("connect") << 7 << true << true << false;
        QTest::newRow("write") << 23 << false << true << false;
        QTest::newRow("timeout") << 28 << true << true << false;
        QTest::newRow("malformed") << 3 << false << true << true;
        QTest::newRow("bad argument") << 43 << false << true << true;
    }

    void classifiers()
    {
        QFETCH(int, code);
        CurlLoader loader;
        loader.result = code;
        QTEST(loader.isConnectionError(), "connection");
        QTEST(loader.isError(), "error");
        QTEST(loader.isOtherError(), "other");
    }
};

QTEST_GUILESS_MAIN(TestCurlLoader)
#include "tst_curlloader.moc"
