#include "engine/curlthread.h"
#include "tests/support/testserver.h"

#include <QElapsedTimer>
#include <QtTest>

#include <curl/curl.h>

class TestCurlThread : public QObject
{
    Q_OBJECT

    TestServer server;

private slots:
    void initTestCase()
    {
        CurlLoader::globalInit();
        QVERIFY(server.start());
        server.addFile("clip.mp4", QByteArray(100000, 'v'));
    }

    void init() { server.clearRequests(); }

    // The thread makes the loader's request with the given number of attempts and leaves
    // the outcome in the loader.
    void runsTheRequest()
    {
        CurlThread thread;
        thread.attempts = 2;
        thread.loader.url = QUrl(server.url("/clip.mp4?stall=0"));
        thread.loader.timeout_s = 1;
        thread.start();
        QVERIFY(thread.wait(20000));
        QCOMPARE(thread.loader.result, int(CURLE_OPERATION_TIMEDOUT));
        QCOMPARE(server.requests().size(), 2);
    }

    // Destroying a thread whose server went silent ends the transfer instead of waiting
    // for its time-out.
    void destroyDuringStall()
    {
        auto* thread = new CurlThread;
        thread->loader.url = QUrl(server.url("/clip.mp4?stall=1000"));
        thread->start();
        QTRY_COMPARE(server.requests().size(), 1);
        QElapsedTimer timer;
        timer.start();
        delete thread;
        QVERIFY(timer.elapsed() < 3000);
    }
};

QTEST_GUILESS_MAIN(TestCurlThread)
#include "tst_curlthread.moc"
