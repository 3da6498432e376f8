#include "engine/curlthreadfile.h"
#include "engine/md5.h"
#include "engine/downloadkeeper.h"
#include "platform/apppaths.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/movedfolder.h"
#include "tests/support/testfiles.h"
#include "tests/support/testserver.h"

#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

namespace {

QByteArray patternBytes(int size, int seed)
{
    QByteArray bytes(size, '\0');
    quint32 x = quint32(seed) * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        bytes[i] = char(x >> 16);
    }
    return bytes;
}

QString md5Of(const QByteArray& bytes)
{
    return QString::fromStdString(md5(bytes.toStdString()));
}

// A download set up as the program's users set one up: the file named after the address,
// removed when the object goes.
std::unique_ptr<CurlThreadFile> makeDownload(const QString& url, int attempts, int timeout = 10)
{
    auto download = std::make_unique<CurlThreadFile>();
    download->setOutputFile(QString(), attempts, true);
    download->loader.url = QUrl(url);
    download->loader.timeout_s = timeout;
    return download;
}

} // namespace

class TestCurlThreadFile : public QObject
{
    Q_OBJECT

    TestServer server;
    QByteArray media;   // 5000 bytes
    QByteArray big;     // a little over 1 MiB
    QByteArray medium;  // 256 KiB
    QByteArray version1, version2;  // two versions of one resource, of one length
    // A clip, another of its length, and a longer one; and what a cut first run keeps.
    QByteArray clip, sameLength, longer;
    static constexpr int kept = 932768;
    const QDateTime day{QDate(2020, 5, 1), QTime(12, 0), Qt::UTC};

    // The name of a file the server serves to the running row only.
    static QString rowFileName()
    {
        return "row_" + md5Of(QByteArray(QTest::currentTestFunction()) + QTest::currentDataTag()).left(8) + ".bin";
    }

    // Writes the file that the server serves at name, dated day or a day later.
    void serve(const QString& name, const QByteArray& bytes, bool sameDay)
    {
        QFile file(server.addFile(name, bytes));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(sameDay ? day : day.addDays(1), QFileDevice::FileModificationTime));
    }

    // Range header of every body request for a file (not for redirects), oldest first.
    QStringList bodyRanges()
    {
        QStringList ranges;
        for (const QJsonValue& value : server.requests()) {
            const QJsonObject r = value.toObject();
            if (r["method"].toString() == "GET" && !r["path"].toString().startsWith("/redirect"))
                ranges << r["range"].toString();
        }
        return ranges;
    }

    // The address of path for the running row: each row has an address, and so a
    // temporary file, of its own.
    QString rowUrl(const QString& path)
    {
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QRegExp("\\W"), "_");
        return server.url(path + (path.contains('?') ? "&" : "?") + "case=" + tag);
    }

    // Notes beside file the version of the resource the server has now at url's path, as
    // a whole download of it leaves: the file stands for one an earlier run began.
    void noteCurrentVersion(const QString& url, const QString& file)
    {
        const QString scratch = file + ".scratch";
        {
            CurlThreadFile whole;
            whole.setOutputFile(scratch, 1, false);
            whole.loader.url = QUrl(url).adjusted(QUrl::RemoveQuery);
            whole.start();
            QVERIFY(whole.wait(30000));
            QVERIFY(!whole.failed);
        }
        QFile::remove(DownloadKeeper::versionFileFor(file));
        QVERIFY(QFile::rename(DownloadKeeper::versionFileFor(scratch), DownloadKeeper::versionFileFor(file)));
        QVERIFY(QFile::remove(scratch));
        server.clearRequests();
    }

    int headRequests(const QString& pathPrefix)
    {
        int count = 0;
        for (const QJsonValue& value : server.requests()) {
            const QJsonObject r = value.toObject();
            count += r["method"].toString() == "HEAD" && r["path"].toString().startsWith(pathPrefix);
        }
        return count;
    }

private slots:
    void initTestCase()
    {
        CurlLoader::globalInit();
        QVERIFY(server.start());
        media = patternBytes(5000, 1);
        big = patternBytes(4 * 262144 + 1234, 2);
        server.addFile("media.bin", media);
        server.addFile("big.bin", big);
        medium = patternBytes(262144, 5);
        server.addFile("medium.bin", medium);
        version1 = patternBytes(big.size(), 3);
        version2 = patternBytes(big.size(), 4);
        // Dated a day apart, for a server that names versions by date only.
        serve("v1.bin", version1, true);
        serve("v2.bin", version2, false);
        clip = patternBytes(2141912, 6);
        sameLength = patternBytes(clip.size(), 7);
        longer = patternBytes(3421198, 8);
    }

    void init() { server.clearRequests(); }

    void resume_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("before");   // null: no file
        QTest::addColumn<int>("attempts");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QStringList>("ranges");  // of the body requests
        QTest::addColumn<QByteArray>("after");    // null: no file
        QTest::addColumn<int>("percent");         // -1: not checked

        const QByteArray none;
        const QString whole = "";
        QTest::newRow("no file") << "/media.bin" << none << 1 << 10 << false << QStringList{whole} << media << -1;
        QTest::newRow("partial file") << "/media.bin" << media.left(1000) << 1 << 10 << false
                                      << QStringList{"bytes=1000-5000"} << media << -1;
        // The size before the last chunk counts.
        QTest::newRow("percent lags a chunk") << "/media.bin" << media.left(4900) << 1 << 10 << false
                                              << QStringList{"bytes=4900-5000"} << media << 98;
        QTest::newRow("complete file") << "/media.bin" << media << 1 << 10 << false << QStringList() << media << 0;
        QTest::newRow("file longer than resource") << "/media.bin" << media + "tail" << 1 << 10 << false
                                                   << QStringList{whole} << media << -1;
        QTest::newRow("redirected") << "/redirect?to=/media.bin" << none << 1 << 10 << false
                                    << QStringList{whole} << media << -1;
        QTest::newRow("range ignored") << "/media.bin?norange=1" << media.left(1000) << 1 << 10 << false
                                       << QStringList{"bytes=1000-5000"} << media << -1;
        // Answered from a little before the file's end: the kept bytes are compared, the
        // rest appended.
        QTest::newRow("range not at file end") << "/media.bin?shift=100" << media.left(1000) << 2 << 10 << false
                                               << QStringList{"bytes=1000-5000"} << media << -1;
        QTest::newRow("error page on resume") << "/media.bin?getstatus=503" << media.left(1000) << 2 << 10 << true
                                              << QStringList{"bytes=1000-5000", "bytes=1000-5000"}
                                              << media.left(1000) << -1;
        QTest::newRow("not found") << "/media.bin?status=404" << none << 3 << 10 << true << QStringList() << none
                                   << 0;
        QTest::newRow("no length") << "/media.bin?nolength=1" << none << 3 << 10 << true << QStringList() << none
                                   << 0;
        // The whole answer is not as long as the request without body said: not taken for
        // the resource, nor asked for again.
        QTest::newRow("whole answer of another length") << "/media.bin?headlength=6000" << none << 3 << 10 << true
                                                        << QStringList{whole} << none << 0;

        QStringList dropped{whole};
        for (int from = 262144; from < big.size(); from += 262144)
            dropped << QString("bytes=%1-%2").arg(from).arg(big.size());
        QTest::newRow("dropped every 256 KiB") << "/big.bin?drop=262144" << none << 15 << 10 << false << dropped
                                               << big << -1;

        // A server that stalls after 1000 bytes, with a short time-out: each transfer
        // resumes where the last one stopped, and the number of transfers is bounded.
        QTest::newRow("stalls, one attempt") << "/media.bin?stall=1000" << none << 1 << 1 << true
                                             << QStringList{whole} << media.left(1000) << -1;
        QTest::newRow("stalls, three attempts")
            << "/media.bin?stall=1000" << none << 3 << 1 << true
            << QStringList{whole, "bytes=1000-5000", "bytes=2000-5000"} << media.left(3000) << -1;
    }

    void resume()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, before);
        QFETCH(int, attempts);
        QFETCH(int, timeout);
        QFETCH(QStringList, ranges);
        QFETCH(QByteArray, after);

        const QString url = rowUrl(path);
        const QString file = CurlThreadFile::tempFilePathFor(QUrl(url));
        if (!before.isNull()) {
            QVERIFY(TestFiles::write(file, before));
            noteCurrentVersion(url, file);
        }

        auto download = makeDownload(url, attempts, timeout);
        download->start();
        QVERIFY(download->wait(60000));

        QCOMPARE(download->filePath(), file);
        QTEST(bool(download->failed), "failed");
        QCOMPARE(bodyRanges(), ranges);
        QCOMPARE(QFile::exists(file), !after.isNull());
        const QByteArray content = TestFiles::read(file);
        QCOMPARE(content.size(), after.size());
        QCOMPARE(md5Of(content), md5Of(after));
        if (!download->failed)
            QCOMPARE(download->total_size.load(), qint64(after.size()));
        QFETCH(int, percent);
        if (percent >= 0)
            QCOMPARE(download->percent.load(), percent);
        QVERIFY(download->percent >= 0 && download->percent <= 100);

        download.reset();
        QVERIFY(!QFile::exists(file));
    }

    void slowAndBrokenLinks_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("before");  // null: no file
        QTest::addColumn<int>("attempts");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<int>("transfers");
        QTest::addColumn<QByteArray>("after");
        const QByteArray none;

        // About four seconds, each of them several times the stall time.
        QTest::newRow("slow") << "/medium.bin?rate=65536" << none << 1 << false << 1 << medium;
        QTest::newRow("slow, range ignored") << "/medium.bin?rate=65536&norange=1" << medium.left(100000) << 1
                                             << false << 1 << medium;
        QTest::newRow("dropped every 64 KiB") << "/big.bin?drop=65536" << none << 1 << false
                                              << (big.size() + 65535) / 65536 << big;
        QTest::newRow("silent after each 64 KiB") << "/medium.bin?stall=65536" << none << 1 << false << 4 << medium;
        // Every transfer begins the file again and gets no further than the last.
        QTest::newRow("dropped every 64 KiB, range ignored") << "/medium.bin?drop=65536&norange=1" << none << 3
                                                             << true << 4 << medium.left(65536);
        // The link breaks 16 KiB later each time, but every answer begins the file again:
        // getting further than the last time is no progress toward the end.
        QTest::newRow("breaking later each time, range ignored") << "/medium.bin?dropmore=16384&norange=1" << none
                                                                 << 3 << true << 4 << medium.left(4 * 16384);
        QTest::newRow("breaking later each time, resumed") << "/medium.bin?dropmore=16384&norange=1"
                                                           << medium.left(100000) << 3 << true << 3
                                                           << medium.left(3 * 16384);
        // Every answer is longer than the resource said: of no use, however long.
        QTest::newRow("longer than said, range ignored") << "/medium.bin?extra=1000&norange=1" << none << 3
                                                         << true << 3 << QByteArray("");
        // Answers of 1000 bytes, no version named: none of them can both compare 4 KiB
        // before the kept end and add to the file. Compared as far as they reach (six
        // answers, one more up to 4 KiB short of the end), then the attempts run out and
        // the kept bytes stay.
        QTest::newRow("answers shorter than the bytes compared")
            << "/medium.bin?drop=1000&validator=none" << medium.left(10000) << 3 << true << 10 << medium.left(10000);
        // What came before stays for a later download to go on from.
        QTest::newRow("silent") << "/medium.bin?stall=0" << medium.left(1000) << 3 << true << 3
                                << medium.left(1000);
    }

    // Set up as a task sets up its download, with a short stall time: a transfer ends only
    // when nothing comes for that time, and only transfers that brought the file no further
    // count against the attempts.
    void slowAndBrokenLinks()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, before);
        QFETCH(int, attempts);
        QFETCH(QByteArray, after);
        const QString url = rowUrl(path);
        const QString file = CurlThreadFile::tempFilePathFor(QUrl(url));
        if (!before.isNull())
            QVERIFY(TestFiles::write(file, before));

        auto download = makeDownload(url, attempts, 0);
        download->loader.stall_timeout_ms = 700;
        download->count_only_fruitless = true;
        download->start();
        QVERIFY(download->wait(60000));
        QTEST(bool(download->failed), "failed");
        QTEST(bodyRanges().size(), "transfers");
        QCOMPARE(md5Of(TestFiles::read(file)), md5Of(after));
    }

    // A server naming no version whose answers end (the link breaks, or it caps them) well
    // short of the bytes a resume compares first: each answer compares on from where the
    // last one ended, and the download gets on, the answer that continues the file having
    // compared 4 KiB before the kept end itself; kept bytes that differ, found by a later
    // answer, still begin the file anew.
    void compareSpreadOverAnswers_data()
    {
        QTest::addColumn<QByteArray>("before");
        const QByteArray whole = patternBytes(103000, 9);
        QByteArray differing = whole.left(100000);
        differing[99000] = char(~differing.at(99000));
        QTest::newRow("kept bytes the same") << whole.left(100000);
        QTest::newRow("kept bytes differ late") << differing;
    }

    void compareSpreadOverAnswers()
    {
        QFETCH(QByteArray, before);
        const QByteArray whole = patternBytes(103000, 9);
        server.addFile(rowFileName(), whole);
        const QString url = server.url("/" + rowFileName() + "?validator=none&drop=16384");
        const QString file = CurlThreadFile::tempFilePathFor(QUrl(url));
        QVERIFY(TestFiles::write(file, before));

        auto download = makeDownload(url, 3, 0);
        download->loader.stall_timeout_ms = 700;
        download->count_only_fruitless = true;
        download->start();
        QVERIFY(download->wait(120000));
        QVERIFY(!download->failed);
        QCOMPARE(md5Of(TestFiles::read(file)), md5Of(whole));
        const QStringList ranges = bodyRanges();
        QVERIFY(ranges.size() > 3);
        // The kept part is short: compared whole, from its head.
        QCOMPARE(ranges.mid(0, 3), (QStringList{"bytes=0-103000", "bytes=16384-103000", "bytes=32768-103000"}));
    }

    void answersNotWhereAsked_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QStringList>("ranges");

        const int kept = 262144;
        const auto range = [this](int from) { return QString("bytes=%1-%2").arg(from).arg(big.size()); };
        const QString head = "bytes=0-65535";
        const QString whole = "";
        const QByteArray same = big.left(kept);
        QByteArray differing = same;
        differing[kept - 100] = char(~differing.at(kept - 100));

        // A part that begins before the byte asked for: the bytes the file holds are
        // compared with it, the rest appended.
        QTest::newRow("206 from the start") << "rangefrom=0" << same << QStringList{range(kept)};
        QTest::newRow("206 from the start, no validators") << "rangefrom=0&validator=none" << same
                                                          << QStringList{head, range(kept - 65536)};
        QTest::newRow("206 from 4 KiB before, no validators") << "shift=4096&validator=none" << same
                                                             << QStringList{head, range(kept - 65536)};
        // Though a strong ETag vouches for the kept bytes, those the part repeats are
        // compared, and differing ones begin the file again.
        QTest::newRow("206 from 4 KiB before, kept bytes differ") << "shift=4096" << differing
                                                                 << QStringList{range(kept), range(0)};
        // Answers that can't be placed in the file: the whole resource is asked for next.
        QTest::newRow("206 from after the byte asked") << "shift=-4096" << same << QStringList{range(kept), whole};
        QTest::newRow("200 with the range alone") << "range200=1" << same << QStringList{range(kept), whole};
        QTest::newRow("200 with the head alone, no validators") << "range200=1&validator=none" << same
                                                               << QStringList{head, whole};
        // A server that says it gives no ranges is asked for none: the file begins again.
        QTest::newRow("no ranges given") << "acceptranges=none" << same << QStringList{whole};
    }

    // Set up as a task sets up its download, a resume whose answer doesn't begin at the byte
    // asked for: the file ends whole and the server's own, in a request or two, never in
    // the same request again and again until the attempts are spent.
    void answersNotWhereAsked()
    {
        QFETCH(QString, query);
        QFETCH(QByteArray, before);
        const QString url = rowUrl("/big.bin?" + query);
        const QString file = CurlThreadFile::tempFilePathFor(QUrl(url));
        QVERIFY(TestFiles::write(file, before));
        if (query.contains("validator=none"))
            QVERIFY(TestFiles::write(DownloadKeeper::versionFileFor(file),
                                     "Length: " + QByteArray::number(big.size()) + "\n"));
        else
            noteCurrentVersion(url, file);

        auto download = makeDownload(url, 15);
        download->count_only_fruitless = true;
        download->start();
        QVERIFY(download->wait(60000));
        QTEST(bodyRanges(), "ranges");
        QVERIFY(!download->failed);
        const QByteArray content = TestFiles::read(file);
        QCOMPARE(content.size(), big.size());
        QCOMPARE(md5Of(content), md5Of(big));
    }

    void everyAppendCompared_data()
    {
        QTest::addColumn<QByteArray>("before");    // the file an earlier run left
        QTest::addColumn<QByteArray>("served");    // what the server has first
        QTest::addColumn<QByteArray>("swapped");   // null: the server keeps it
        QTest::addColumn<int>("cutAt");            // the first answer that would carry this byte ends before it
        QTest::addColumn<QString>("validator");
        QTest::addColumn<QStringList>("ranges");

        const int kept = 524288;
        const int small = 100000;
        const int total = version1.size();
        const auto range = [total](int from) { return QString("bytes=%1-%2").arg(from).arg(total); };
        const QString head = "bytes=0-65535";
        // Another version that carries the first one's bytes just before the kept end.
        QByteArray sharingTheLastBytes = version2;
        sharingTheLastBytes.replace(kept - 8, 8, version1.mid(kept - 8, 8));
        // The first one made again with another head: the bytes around the kept end are
        // the same, those well behind it differ.
        QByteArray remuxed = version1;
        remuxed.replace(0, 4096, version2.left(4096));
        remuxed.replace(kept + 65536, total - kept - 65536, version2.mid(kept + 65536));

        // The server has another version between two answers of one run; the first one
        // compared the kept bytes up to (or just short of) their end.
        QTest::newRow("swapped after an answer ending at the kept end")
            << version1.left(kept) << version1 << version2 << kept << "none"
            << QStringList{head, range(kept - 65536), range(kept - 4096), range(0)};
        QTest::newRow("swapped after an answer ending just before the kept end")
            << version1.left(kept) << version1 << sharingTheLastBytes << kept - 8 << "none"
            << QStringList{head, range(kept - 65536), range(kept - 4096), range(0)};
        QTest::newRow("swapped, dates only")
            << version1.left(kept) << version1 << version2 << kept << "date"
            << QStringList{head, range(kept - 65536), range(kept - 4096), range(0)};
        // Only the head tells the versions apart.
        QTest::newRow("head made again") << version1.left(kept) << remuxed << QByteArray() << -1 << "none"
                                         << QStringList{head, range(0)};
        QTest::newRow("head made again, small kept part") << version1.left(small) << remuxed << QByteArray() << -1
                                                          << "none" << QStringList{range(0), range(0)};
        // The same version: the head and the tail compared, then continued.
        QTest::newRow("unchanged") << version1.left(kept) << version1 << QByteArray() << -1 << "none"
                                   << QStringList{head, range(kept - 65536)};
        QTest::newRow("unchanged, small kept part") << version1.left(small) << version1 << QByteArray() << -1
                                                    << "none" << QStringList{range(0)};
        // A strong ETag proves the version: nothing is compared.
        QTest::newRow("unchanged, strong ETag") << version1.left(kept) << version1 << QByteArray() << -1 << "etag"
                                                << QStringList{range(kept)};
    }

    // Every answer that adds to kept bytes compared at least 4 KiB before their end itself,
    // and a resume the server names no proven version for compares the file's head too:
    // the file never joins two versions.
    void everyAppendCompared()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, served);
        QFETCH(QByteArray, swapped);
        QFETCH(int, cutAt);
        QFETCH(QString, validator);
        const QString name = rowFileName();
        serve(name, served, true);
        QString query = "validator=" + validator;
        if (!swapped.isNull()) {
            serve("other_" + name, swapped, true);
            query += "&swap=/other_" + name;
        }
        if (cutAt >= 0)
            query += "&cutat=" + QString::number(cutAt);
        const QString url = rowUrl("/" + name + "?" + query);
        const QString file = CurlThreadFile::tempFilePathFor(QUrl(url));
        QVERIFY(TestFiles::write(file, before));
        if (validator == "etag")
            noteCurrentVersion(url, file);
        else
            QVERIFY(TestFiles::write(DownloadKeeper::versionFileFor(file),
                                     "Length: " + QByteArray::number(served.size()) + "\n"));

        auto download = makeDownload(url, 15);
        download->start();
        QVERIFY(download->wait(60000));
        QVERIFY(!download->failed);
        const QByteArray expected = swapped.isNull() ? served : swapped;
        const QByteArray content = TestFiles::read(file);
        QCOMPARE(content.size(), expected.size());
        QCOMPARE(md5Of(content), md5Of(expected));
        QTEST(bodyRanges(), "ranges");
    }

    void versionChanges_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("twoRuns");
        QTest::addColumn<bool>("named");  // the server names versions, and If-Range is honoured
        // Every response is dropped after 256 KiB; once the first body request has been
        // answered, the server has another version of the resource.
        const QString changing = "/v1.bin?drop=262144&swap=/v2.bin";
        QTest::newRow("during the download") << changing << false << true;
        QTest::newRow("during the download, dates only") << changing + "&validator=date" << false << true;
        QTest::newRow("during the download, If-Range ignored") << changing + "&ifrange=ignore" << false << false;
        // Only the bytes tell the versions apart.
        QTest::newRow("during the download, no validators") << changing + "&validator=none" << false << false;
        // A first run leaves a quarter of the first version; the next run of the same
        // file finds the second.
        QTest::newRow("between two runs") << changing << true << true;
    }

    // Bytes of two versions never end up in one file: the download ends with the whole
    // of the newer one.
    void versionChanges()
    {
        QFETCH(QString, path);
        QFETCH(bool, twoRuns);
        const QString url = rowUrl(path);
        auto first = makeDownload(url, 1);
        if (twoRuns) {
            first->start();
            QVERIFY(first->wait(30000));
            QVERIFY(first->failed);
            QCOMPARE(md5Of(TestFiles::read(first->filePath())), md5Of(version1.left(262144)));
        }
        auto download = makeDownload(url, 15);
        download->start();
        QVERIFY(download->wait(60000));
        QVERIFY(!download->failed);
        const QString file = download->filePath();
        QCOMPARE(md5Of(TestFiles::read(file)), md5Of(version2));

        // A request that continues the file names the version it continues.
        QFETCH(bool, named);
        for (const QJsonValue& value : server.requests()) {
            const QJsonObject r = value.toObject();
            if (r["method"].toString() == "GET" && !r["range"].toString().isEmpty() && named)
                QVERIFY(!r["if_range"].toString().isEmpty());
        }
        const QString note = DownloadKeeper::versionFileFor(file);
        QVERIFY(QFile::exists(note));
        first.reset();
        download.reset();
        QVERIFY(!QFile::exists(file));
        QVERIFY(!QFile::exists(note));
    }

    void resumeAfterTheResourceChanged_data()
    {
        QTest::addColumn<QString>("validator");
        QTest::addColumn<QByteArray>("replacement");  // null: the clip stays
        QTest::addColumn<bool>("sameDay");
        QTest::addColumn<QStringList>("ranges");      // of the second run

        const QString whole = "";
        const QString head = "bytes=0-65535";
        const QString compared = QString("bytes=%1-%2").arg(kept - 65536).arg(clip.size());
        const QString fromStart = QString("bytes=0-%1").arg(clip.size());
        const QByteArray none;
        // The kept bytes are the clip's: their head and their tail compared where no
        // strong ETag vouches for them, then continued.
        QTest::newRow("unchanged, no validators") << "none" << none << true << QStringList{head, compared};
        QTest::newRow("unchanged, weak ETag") << "weak" << none << true << QStringList{head, compared};
        QTest::newRow("unchanged, Last-Modified") << "date" << none << true << QStringList{head, compared};
        QTest::newRow("unchanged, strong ETag")
            << "etag" << none << true << QStringList{QString("bytes=%1-%2").arg(kept).arg(clip.size())};
        // Another length: begun again, whatever the validators say.
        QTest::newRow("longer, no validators") << "none" << longer << true << QStringList{whole};
        QTest::newRow("longer, weak ETag unchanged") << "weak" << longer << true << QStringList{whole};
        QTest::newRow("longer, Last-Modified unchanged") << "date" << longer << true << QStringList{whole};
        QTest::newRow("longer, strong ETag changed") << "etag" << longer << false << QStringList{whole};
        QTest::newRow("longer, beginning with the kept bytes")
            << "none" << clip + longer.left(1000) << true << QStringList{whole};
        // The same length: the compared bytes differ.
        QTest::newRow("same length, no validators") << "none" << sameLength << true
                                                    << QStringList{head, fromStart};
        QTest::newRow("same length, weak ETag unchanged") << "weak" << sameLength << true
                                                          << QStringList{head, fromStart};
        QTest::newRow("same length, Last-Modified unchanged") << "date" << sameLength << true
                                                              << QStringList{head, fromStart};
    }

    // A first run keeps the first 932,768 bytes of the clip; then the server has another
    // file at the address, or the same. The second run never joins the two: the file ends
    // equal to what the server has, and an unchanged clip is continued, not fetched again.
    void resumeAfterTheResourceChanged()
    {
        QFETCH(QString, validator);
        QFETCH(QByteArray, replacement);
        QFETCH(bool, sameDay);
        const QString name = rowFileName();
        serve(name, clip, true);
        server.addFile("outage", QByteArray());
        const QString url = rowUrl("/" + name + "?whilefile=outage&drop=" + QString::number(kept)
                                   + "&validator=" + validator);
        auto first = makeDownload(url, 1);
        first->start();
        QVERIFY(first->wait(30000));
        QVERIFY(first->failed);
        QCOMPARE(md5Of(TestFiles::read(first->filePath())), md5Of(clip.left(kept)));

        QVERIFY(QFile::remove(server.root() + "/outage"));
        if (!replacement.isNull())
            serve(name, replacement, sameDay);
        server.clearRequests();
        auto second = makeDownload(url, 15);
        second->start();
        QVERIFY(second->wait(60000));
        QVERIFY(!second->failed);
        const QByteArray expected = replacement.isNull() ? clip : replacement;
        const QByteArray content = TestFiles::read(second->filePath());
        QCOMPARE(content.size(), expected.size());
        QCOMPARE(md5Of(content), md5Of(expected));
        QTEST(bodyRanges(), "ranges");
    }

    void olderNote_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("note");
        QTest::addColumn<QByteArray>("served");
        QTest::addColumn<QStringList>("ranges");

        const QByteArray date = "Fri, 01 May 2020 12:00:00 GMT";
        const QString compared = QString("bytes=%1-%2").arg(kept - 65536).arg(clip.size());
        const QString comparedEnd = QString("bytes=%1-%2").arg(clip.size() - 65536).arg(clip.size());
        const QString fromStart = QString("bytes=0-%1").arg(clip.size());
        const QString head = "bytes=0-65535";
        QTest::newRow("unchanged") << clip.left(kept) << date << clip << QStringList{head, compared};
        QTest::newRow("other bytes") << clip.left(kept) << date << sameLength << QStringList{head, fromStart};
        QTest::newRow("complete, unchanged") << clip << date << clip << QStringList{comparedEnd};
        QTest::newRow("complete, other bytes") << clip << date << sameLength << QStringList{comparedEnd, fromStart};
        QTest::newRow("another date") << clip.left(kept) << QByteArray("Sat, 02 May 2020 12:00:00 GMT") << clip
                                      << QStringList{""};
    }

    // A note of the older kind holds the date alone and tells no length: the bytes are
    // compared before the file is continued or taken as complete, and the note is
    // written anew.
    void olderNote()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, note);
        QFETCH(QByteArray, served);
        const QString name = rowFileName();
        serve(name, served, true);
        const QString url = rowUrl("/" + name + "?validator=date");
        const QString file = CurlThreadFile::tempFilePathFor(QUrl(url));
        QVERIFY(TestFiles::write(file, before));
        QVERIFY(TestFiles::write(DownloadKeeper::versionFileFor(file), note));

        auto download = makeDownload(url, 15);
        download->start();
        QVERIFY(download->wait(60000));
        QVERIFY(!download->failed);
        QCOMPARE(md5Of(TestFiles::read(file)), md5Of(served));
        QTEST(bodyRanges(), "ranges");
        QCOMPARE(TestFiles::read(DownloadKeeper::versionFileFor(file)),
                 "Last-Modified: Fri, 01 May 2020 12:00:00 GMT\nLength: " + QByteArray::number(served.size()) + "\n");
    }

    void beginningAgainLeavesOtherNamesAlone_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("before");  // null: a whole first download of the address
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QByteArray>("read");    // what the conversion reads
        const QByteArray first;
        // The next download's request without body tells of another version.
        QTest::newRow("another version") << "/v1.bin?swap=/v2.bin" << first << version2 << version1;
        // The resume is answered with the whole resource.
        QTest::newRow("range ignored") << "/media.bin?norange=1" << media.left(1000) << media << media.left(1000);
        QTest::newRow("longer than the resource") << "/media.bin" << media + "tail" << media << media + "tail";
    }

    // A download that a conversion reads under another name (a hard link), and a later
    // download of the same address that begins the file again: the conversion's bytes stay
    // as they were.
    void beginningAgainLeavesOtherNamesAlone()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, before);
        const QString url = rowUrl(path);
        const QString file = CurlThreadFile::tempFilePathFor(QUrl(url));
        auto first = makeDownload(url, 1);
        if (before.isNull()) {
            first->start();
            QVERIFY(first->wait(30000));
            QVERIFY(!first->failed);
        } else {
            QVERIFY(TestFiles::write(file, before));
            noteCurrentVersion(url, file);
        }
        const QString reader = AppPaths::tempFile("convert_md_linked.dat");
        QFile::remove(reader);
        QVERIFY(TestFiles::link(file, reader));
        const auto removeReader = qScopeGuard([reader] { QFile::remove(reader); });

        auto again = makeDownload(url, 15);
        again->start();
        QVERIFY(again->wait(60000));
        QVERIFY(!again->failed);
        QFETCH(QByteArray, after);
        QFETCH(QByteArray, read);
        QCOMPARE(md5Of(TestFiles::read(file)), md5Of(after));
        QCOMPARE(md5Of(TestFiles::read(reader)), md5Of(read));
    }

    // A whole download that keeps its address to itself (while a conversion copies its
    // file) holds other downloads of the address off until it lets go: its file stays as
    // it ended, though the resource changed meanwhile.
    void keptAddressHoldsOthersOff()
    {
        const QString url = server.url("/v1.bin?swap=/v2.bin&case=kept");
        auto first = makeDownload(url, 1);
        first->keep_address = true;
        first->start();
        QVERIFY(first->wait(30000));
        QVERIFY(!first->failed);
        const QString file = first->filePath();
        const int requests = server.requests().size();

        auto again = makeDownload(url, 15);
        again->start();
        QVERIFY(!again->wait(1500));
        QCOMPARE(server.requests().size(), requests);
        QCOMPARE(md5Of(TestFiles::read(file)), md5Of(version1));

        first->releaseAddress();
        QVERIFY(again->wait(60000));
        QVERIFY(!again->failed);
        QCOMPARE(md5Of(TestFiles::read(file)), md5Of(version2));
    }

    void cacheFolderMovedOrOpened_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("during");
        QTest::addColumn<QString>("path");
        QTest::newRow("a link in its place before the download") << "link" << false << "/media.bin?case=linkbefore";
        // A first transfer of 1000 bytes that ends a second later: time enough to change
        // the folder before the next transfer.
        QTest::newRow("a link in its place during the download")
            << "link" << true << "/media.bin?drop=1000&rate=1000&case=linkduring";
        QTest::newRow("opened to others during the download")
            << "opened" << true << "/media.bin?drop=1000&rate=1000&case=openedduring";
    }

    // Once the run has taken its cache folder, someone moves it and puts a link in its
    // place, to another folder of the user's own with a file under the download's name:
    // the download goes on in the run's folder, and nothing is written where the link
    // leads. A cache folder opened to others while answers come gets nothing more.
    void cacheFolderMovedOrOpened()
    {
        QFETCH(QString, change);
        QFETCH(bool, during);
        QFETCH(QString, path);
        const QString url = server.url(path);
        const QString file = CurlThreadFile::tempFilePathFor(QUrl(url));
        const QString folder = AppPaths::cacheFolder().path();
        QTemporaryDir elsewhere;
        const QString planted = elsewhere.path() + "/" + QFileInfo(file).fileName();
        QVERIFY(TestFiles::write(planted, "theirs"));
        std::optional<MovedFolder> moved;
        const auto changeFolder = [&] {
            if (change == "link") {
                moved.emplace(folder, elsewhere.path());
                QVERIFY(moved->isMoved());
            } else {
                QVERIFY(TestFiles::setMode(folder, 0755));
            }
        };
        const auto restore = qScopeGuard([&] {
            moved.reset();
            TestFiles::setMode(folder, 0700);
        });

        auto download = makeDownload(url, 15);
        if (!during)
            changeFolder();
        download->start();
        if (during) {
            QTRY_VERIFY(QFileInfo(file).size() > 0);
            changeFolder();
        }
        QVERIFY(download->wait(60000));
        QCOMPARE(download->filePath(), file);
        QCOMPARE(TestFiles::read(planted), QByteArray("theirs"));
        const QString written = (moved ? moved->movedPath() : folder) + "/" + QFileInfo(file).fileName();
        QCOMPARE(bool(download->failed), change == "opened");
        QCOMPARE(md5Of(TestFiles::read(written)), md5Of(change == "opened" ? media.left(1000) : media));
    }

    void unwritableFile_data()
    {
        QTest::addColumn<QString>("path");  // empty: the temporary file
        // A limit on the size of the files this process writes stands for the full disk.
        QTest::newRow("disk full") << "";
        // Never opened as a file: nothing is written to it.
        QTest::newRow("a device") << "/dev/full";
        QTest::newRow("missing folder") << "/nonexistent-folder/media.bin";
    }

    // A chunk that can't be written ends the run as failed, without further transfers.
    void unwritableFile()
    {
        QFETCH(QString, path);
        const QString url = server.url("/media.bin?case=unwritable");
        const QString file = path.isEmpty() ? CurlThreadFile::tempFilePathFor(QUrl(url)) : path;
        // The note of the answer's version goes beside the file: not left in /dev.
        const QString note = DownloadKeeper::versionFileFor(file);
        const auto removeFiles = qScopeGuard([note, file, path] {
            QFile::remove(note);
            if (path.isEmpty())
                QFile::remove(file);
        });
        std::optional<FileSizeLimit> limit;
        if (path.isEmpty())
            limit.emplace(1000);
        CurlThreadFile download;
        download.setOutputFile(file, 5, false);
        download.loader.url = QUrl(url);
        download.start();
        const bool ended = download.wait(30000);
        limit.reset();
        QVERIFY(ended);
        QVERIFY(download.failed);
        QCOMPARE(bodyRanges().size(), 1);
    }

    // A second download of an address waits for the first one, then continues its file.
    void secondDownloadWaitsAndResumes()
    {
        const QString url = server.url("/big.bin?drop=262144&rate=1000000&case=twice");
        auto first = makeDownload(url, 1);
        auto second = makeDownload(url, 15);
        first->start();
        QTRY_VERIFY(!bodyRanges().isEmpty());
        second->start();
        QVERIFY(first->wait(30000));
        QVERIFY(second->wait(30000));

        QVERIFY(first->failed);
        QVERIFY(!second->failed);
        const QStringList ranges = bodyRanges();
        QVERIFY(ranges.size() >= 2);
        QCOMPARE(ranges.at(0), QString());
        QCOMPARE(ranges.at(1), QString("bytes=262144-%1").arg(big.size()));
        const QString file = second->filePath();
        QCOMPARE(first->filePath(), file);
        QCOMPARE(md5Of(TestFiles::read(file)), md5Of(big));

        // The file stays while a holder is left.
        first.reset();
        QVERIFY(QFile::exists(file));
        second.reset();
        QVERIFY(!QFile::exists(file));
    }

    void stopDuringStall_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("stop") << false;
        QTest::newRow("destroy") << true;
    }

    // Ending a download whose server has gone silent is prompt, frees the address at once,
    // and leaves the shared file to the holders still there.
    void stopDuringStall()
    {
        QFETCH(bool, destroy);
        const QString url = server.url(QString("/big.bin?stall=1000&case=stall%1").arg(destroy));
        const QString file = CurlThreadFile::tempFilePathFor(QUrl(url));
        auto stalled = makeDownload(url, 15, 60);
        stalled->start();
        QTRY_COMPARE(QFileInfo(file).size(), qint64(1000));

        // Two more downloads of the address wait for it; one of them is given up while it
        // waits, which is as prompt and leaves the file alone.
        auto waiting = makeDownload(url, 1, 60);
        auto givenUp = makeDownload(url, 1, 60);
        waiting->start();
        givenUp->start();
        QTRY_COMPARE(givenUp->filePath(), file);
        QElapsedTimer timer;
        timer.start();
        givenUp->stop = true;
        QVERIFY(givenUp->wait(1000));
        givenUp.reset();
        QVERIFY(QFile::exists(file));
        QCOMPARE(headRequests("/big.bin"), 1);

        timer.restart();
        if (destroy) {
            stalled.reset();
        } else {
            stalled->stop = true;
            QVERIFY(stalled->wait(5000));
            QVERIFY(stalled->failed);
        }
        QVERIFY(timer.elapsed() < 3000);

        // The waiting download goes ahead at once, from the file the stalled one left.
        QTRY_COMPARE_WITH_TIMEOUT(headRequests("/big.bin"), 2, 2000);
        QTRY_COMPARE(bodyRanges().value(1), QString("bytes=1000-%1").arg(big.size()));
        stalled.reset();
        QVERIFY(QFile::exists(file));

        timer.restart();
        waiting.reset();
        QVERIFY(timer.elapsed() < 3000);
        QVERIFY(!QFile::exists(file));
    }
};

QTEST_GUILESS_MAIN(TestCurlThreadFile)
#include "tst_curlthreadfile.moc"
