/*
 * Tests ParserAuto and ParsersFactory against a local TestServer whose files are generated in
 * initTestCase. The tests cover title extraction, link scanning and its limits, filtering
 * candidates by the media type the server names, and probing formats into width order with equal
 * formats dropped. They also cover matching a stored format, scheme normalisation, createParser
 * results from start to end, limits on reading a page, servers without ranges, the stop flag, and
 * keeping a task's partial download. Query parameters on the test addresses (rate, drop, stall,
 * forever, status, norange, acceptranges, type) shape the server's answer, as the rows' names and
 * comments describe. Each test gets what it needs from the server and checks the requests it
 * recorded, cleared first where counts matter.
 */
#include "engine/curlloader.h"
#include "engine/parserauto.h"
#include "engine/curlthreadfile.h"
#include "engine/parsersfactory.h"
#include "engine/taskmanager.h"
#include "engine/downloadkeeper.h"
#include "platform/apppaths.h"
#include "tests/support/mediafixtures.h"
#include "tests/support/taskfixtures.h"
#include "tests/support/testfiles.h"
#include "tests/support/peakmemory.h"
#include "tests/support/testserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTextCodec>
#include <QtTest>

class TestParserAuto : public QObject
{
    Q_OBJECT

    TestServer server;

    // Absolute address of path on the local test server.
    QString link(const QString& path) const { return server.url(path); }

    // A page linking the given paths of the server, one per line.
    QString addPage(const QString& name, const QString& title, const QStringList& paths)
    {
        QString html = "<html><head><title>" + title + "</title></head><body>\n";
        for (const QString& p : paths)
            html += "<a href=\"" + link(p) + "\">x</a>\n";
        html += "</body></html>\n";
        server.addFile(name, html.toUtf8());
        return link("/" + name);
    }

    // Widths in formats order, for compact comparisons.
    static QList<int> widths(const QList<FormatInfo>& formats)
    {
        QList<int> result;
        for (const FormatInfo& f : formats)
            result << f.width;
        return result;
    }

    // Temporary downloads left behind in the private folder.
    static QStringList leftovers()
    {
        // Files named temp_* in the cache folder; probes are expected to leave none behind.
        return QDir(AppPaths::cacheFolder().path()).entryList({"temp_*"}, QDir::Files);
    }

private slots:
    void initTestCase()
    {
        CurlLoader::globalInit();
        AppPaths::dataFolder().isOpen();
        QVERIFY(server.start());
        const QString root = server.root();
        // w640 and w1280 come from indexLastMp4, w320 from toneVideoMp4. w320copy is a
        // byte-identical copy of w320, so a probe sees two equal formats.
        QVERIFY(MediaFixtures::indexLastMp4(root + "/w640.mp4", 3, "640x360"));
        QVERIFY(MediaFixtures::toneVideoMp4(root + "/w320.mp4"));
        QVERIFY(QFile::copy(root + "/w320.mp4", root + "/w320copy.mp4"));
        QVERIFY(MediaFixtures::indexLastMp4(root + "/w1280.mp4", 3, "1280x720"));
        QVERIFY(MediaFixtures::toneAudio(root + "/tone.mp3"));
        QVERIFY(MediaFixtures::clip(root + "/opus.webm", "libvpx-vp9", "libopus", 2.0, 48000));
        // No audio codec is given, so this clip has no sound; createParserResults expects it to
        // count as no media.
        QVERIFY(MediaFixtures::clip(root + "/silent.mp4", "libx264", QString(), 2.0));
        // A non-media file, for the filter to drop.
        server.addFile("notes.txt", "just text");
    }

    void pageTitle_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("title");
        // Whitespace and line breaks fold to single spaces and entities are decoded. The first
        // title wins. An upper-case tag, a missing title, an empty title and a blank title all
        // give the fallback "Unitiled".
        QTest::newRow("folded") << "<title>  My\r\n  page &amp; more </title>" << "My page & more";
        QTest::newRow("first one, minimal") << "<title>A</title><title>B</title>" << "A";
        QTest::newRow("none") << "<html></html>" << "Unitiled";
        QTest::newRow("capitals") << "<TITLE>Loud</TITLE>" << "Unitiled";
        QTest::newRow("empty") << "<title></title><p>text</p>" << "Unitiled";
        QTest::newRow("blank") << "<title> \r\n </title>" << "Unitiled";
    }

    void pageTitle()
    {
        QFETCH(QString, page);
        // The page text is passed directly, so no network is used.
        ParserAuto parser(QUrl("http://p.example/"), page);
        QTEST(parser.pageTitle(), "title");
    }

    void scanLinks_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("links");
        QTest::newRow("plain and secure")
            << "<a href=\"http://a.example/v.flv\"> <a href='https://b.example/v.mp4'>"
            << QStringList{"http://a.example/v.flv", "https://b.example/v.mp4"};
        // With an encoded "&amp;", the scan yields both the whole address and its part before the
        // first "&", in that order.
        QTest::newRow("entity between parameters")
            << "<a href=\"http://a.example/get?x=1&amp;y=2\">"
            << QStringList{"http://a.example/get?x=1&amp;y=2", "http://a.example/get?x=1"};
        // A percent-encoded address inside a parameter value is decoded and cut at the next "&".
        QTest::newRow("percent-encoded parameter")
            << "<param value=\"file=http%3A%2F%2Fc.example%2Fm.flv&auto=1\">"
            << QStringList{"http://c.example/m.flv"};
        // Lower-case .jpg and .css addresses are skipped; the upper-case .JPG one is kept.
        QTest::newRow("pictures and styles are not links")
            << "(http://a.example/p.jpg) (http://a.example/s.css) (http://a.example/P.JPG)"
            << QStringList{"http://a.example/P.JPG"};
        // An upper-case scheme is not found by the scan.
        QTest::newRow("capital scheme") << "HTTP://a.example/x.mp4 " << QStringList();
        // Repeats collapse to one entry, whatever the quoting.
        QTest::newRow("repeated") << "http://a.example/m.mp4 http://a.example/m.mp4 'http://a.example/m.mp4'"
                                  << QStringList{"http://a.example/m.mp4"};
        QString hostile;
        // Each piece is 10 characters, so the loop stops at 104,858 copies (1,048,580 characters),
        // all of the same address.
        while (hostile.size() < 1024 * 1024)
            hostile += "\"http://a\"";
        QTest::newRow("one address a hundred thousand times") << hostile << QStringList{"http://a"};
        // Spaces of exactly the scan's length push the second address past the scanned prefix, so
        // only the first is found.
        const QString padding(ParserAuto::maxScannedLength, ' ');
        QTest::newRow("page longer than the scan")
            << "http://early.example/m.mp4 " + padding + " http://late.example/m.mp4 "
            << QStringList{"http://early.example/m.mp4"};
    }

    void scanLinks()
    {
        QFETCH(QString, page);
        QFETCH(QStringList, links);
        ParserAuto parser(QUrl("http://p.example/"), page);
        QList<QUrl> expected;
        for (const QString& l : links)
            expected << QUrl(l);
        // Compared as a QUrl list, so order matters.
        QCOMPARE(parser.scanLinks(), expected);
    }

    // A raised stop flag ends the scan of a long page early.
    void scanLooksAtTheStopFlag()
    {
        QString page;
        // Over 30,000 distinct links fill about 1 MiB.
        for (int i = 0; page.size() < 1024 * 1024; ++i)
            page += QString("<a href=\"http://a.example/%1.mp4\">").arg(i);
        ParserAuto parser(QUrl("http://p.example/"), page);
        // Raised before the call, so fewer than 4096 links means the scan checked the flag and
        // stopped early.
        std::atomic<bool> stop{true};
        parser.setStopFlag(&stop);
        QVERIFY(parser.scanLinks().size() < 4096);
    }

    // Only addresses whose server names an audio or video type stay, in page order,
    // also with more candidates than run at once.
    void filterKeepsMediaInOrder()
    {
        QStringList paths;
        QList<QUrl> expected;
        for (int i = 0; i < 12; ++i) {
            const QString media = QString("/w320.mp4?n=%1").arg(i);
            // Twelve triples: a media address, a text file, and a media address answered with 404.
            // Only the first of each triple should survive, giving 36 candidates in and 12 out.
            paths << media << QString("/notes.txt?n=%1").arg(i) << QString("/w320.mp4?n=%1&status=404").arg(i);
            expected << QUrl(link(media));
        }
        QList<QUrl> candidates;
        for (const QString& p : paths)
            candidates << QUrl(link(p));
        // The page text is empty; only the filter is exercised.
        ParserAuto parser(QUrl(link("/")), QString());
        QCOMPARE(parser.filterMediaUrls(candidates), expected);
    }

    void probeSortsByWidthAndDropsEqualFormats()
    {
        ParserAuto parser(QUrl(link("/")), QString());
        // These fields are copied into every probed format, as the checks on the narrowest one
        // below show.
        parser.title = "Clips";
        parser.referer = link("/page");
        parser.address = "page";
        // Five inputs give three formats: the copy equals w320 and is dropped, and the tone yields
        // none.
        QVERIFY(parser.probeFormats({QUrl(link("/w640.mp4")), QUrl(link("/w320.mp4")),
                                     QUrl(link("/w1280.mp4")), QUrl(link("/w320copy.mp4")),
                                     QUrl(link("/tone.mp3"))}));
        QCOMPARE(widths(parser.formats), (QList<int>{320, 640, 1280}));
        const FormatInfo& narrow = parser.formats.first();
        QCOMPARE(narrow.url, QUrl(link("/w320.mp4")));
        QCOMPARE(narrow.title, QString("Clips"));
        QCOMPARE(narrow.page, QString("page"));
        QCOMPARE(narrow.referer, link("/page"));
        // Height and duration come from the toneVideoMp4 fixture.
        QCOMPARE(narrow.height, 240);
        QCOMPARE(narrow.duration, 3);
        QVERIFY(leftovers().isEmpty());
    }

    // A download still under way is probed until the sound track it tells of is the one
    // the whole file converts: here a default track without packets, whose rate and
    // channels the head of the file states, before the track that has the sound.
    void probeWaitsForTheSoundTrackOfADownload()
    {
        // Builds a file whose default track has no packets, ahead of the track that carries the
        // sound.
        QVERIFY(MediaFixtures::emptyDefaultTrack(server.root() + "/emptydefault.mp4", 25.0, 20000));
        ParserAuto parser(QUrl(link("/")), QString());
        // Slow enough that the head is probed before the first packet comes.
        QVERIFY(parser.probeFormats({QUrl(link("/emptydefault.mp4?rate=40000"))}));
        QCOMPARE(parser.formats.size(), 1);
        // The rate and channels of the track that actually has the sound, not those the head
        // states for the empty default.
        QCOMPARE(parser.formats.first().sample_rate, 44100);
        QCOMPARE(parser.formats.first().channels, 1);
    }

    void findFormat()
    {
        ParserAuto parser(QUrl(link("/")), QString());
        FormatInfo stored;
        stored.width = 640;
        stored.height = 360;
        stored.channels = 2;
        stored.sample_rate = 44100;
        stored.bit_rate = 128000;
        stored.url = QUrl("http://old.example/v.mp4");
        // With formats empty, findFormat returns the stored format itself.
        QCOMPARE(parser.findFormat(stored).url, stored.url);  // nothing fresh: the stored one

        FormatInfo small = stored;
        small.width = 320;
        small.height = 240;
        small.url = QUrl("http://new.example/small.mp4");
        parser.formats << small;
        // No format matches the stored one's size, so the narrowest fresh one is returned.
        QCOMPARE(parser.findFormat(stored).url, small.url);  // no match: the narrowest

        FormatInfo fresh = stored;
        fresh.url = QUrl("http://new.example/v.mp4");
        parser.formats << fresh;
        // The matching 640x360 format wins over the narrower one.
        QCOMPARE(parser.findFormat(stored).url, fresh.url);  // the match, with its new address
    }

    void normalise_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("normalised");
        QTest::newRow("no scheme") << "  a.example/p " << "http://a.example/p";
        QTest::newRow("doubled") << "http://http://a.example" << "http://a.example";
        QTest::newRow("tripled") << "http://http://http://a.example" << "http://http://a.example";
        QTest::newRow("secure") << "https://a.example/p" << "https://a.example/p";
        QTest::newRow("secure, capitals") << "HTTPS://a.example/p" << "HTTPS://a.example/p";
        QTest::newRow("scheme in the middle") << "go http://a.example" << "go http://a.example";
        QTest::newRow("capitals") << "HTTP://a.example/p" << "HTTP://a.example/p";
        QTest::newRow("mixed case") << " Http://a.example/p" << "Http://a.example/p";
        QTest::newRow("doubled, capitals") << "HTTP://http://a.example" << "http://a.example";
        QTest::newRow("secure, mixed case") << "hTTps://a.example/p" << "hTTps://a.example/p";
    }

    void normalise()
    {
        QFETCH(QString, text);
        QTEST(Parser::withScheme(text), "normalised");
    }

    void createParserResults()
    {
        const QString withMedia = addPage("media.html", "Two clips", {"/w640.mp4", "/w320.mp4", "/notes.txt"});
        const QString empty = addPage("empty.html", "Nothing", {"/notes.txt"});

        Parser::ParseResult result = Parser::ConnectionError;
        // Spaces around the address are tolerated. result starts as ConnectionError, so Success
        // proves it was written.
        SmartParser parser = ParsersFactory::createParser("  " + withMedia + " ", &result);
        QCOMPARE(result, Parser::Success);
        QVERIFY(parser);
        QCOMPARE(parser->title, QString("Two clips"));
        // notes.txt is dropped and the formats are sorted by width.
        QCOMPARE(widths(parser->formats), (QList<int>{320, 640}));
        // Both page and referer are the page's own address.
        QCOMPARE(parser->formats.first().page, withMedia);
        QCOMPARE(parser->formats.first().referer, withMedia);

        // Opus tells no bit rate: the format keeps 0.
        parser = ParsersFactory::createParser(addPage("webm.html", "WebM", {"/opus.webm"}), &result);
        QCOMPARE(result, Parser::Success);
        // The webm clip's width is expected to be 160.
        QCOMPARE(widths(parser->formats), (QList<int>{160}));
        QCOMPARE(parser->formats.first().bit_rate, 0);
        QCOMPARE(parser->formats.first().sample_rate, 48000);

        // A video without sound is as good as no media at all.
        for (const QString& page : {empty, addPage("silent.html", "Silent", {"/silent.mp4", "/notes.txt"})}) {
            parser = ParsersFactory::createParser(page, &result);
            QCOMPARE(result, Parser::NothingFound);
            QVERIFY(parser);
            QVERIFY(parser->formats.isEmpty());
        }

        // The test expects a refused connection on the loopback address to give ConnectionError
        // and no parser.
        parser = ParsersFactory::createParser("http://127.0.0.1:9/page", &result);
        QCOMPARE(result, Parser::ConnectionError);
        QVERIFY(!parser);

        // 99999 is above the largest TCP port (65535); the test expects NothingFound and no
        // parser, not ConnectionError.
        parser = ParsersFactory::createParser("http://127.0.0.1:99999/page", &result);
        QCOMPARE(result, Parser::NothingFound);
        QVERIFY(!parser);
    }

    void fetchedPage_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("capitals");  // the address typed with its scheme in capitals
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("result");

        // A Cyrillic title encoded as windows-1251 bytes, declared either by a meta tag or through
        // the server's Content-Type named in the ?type= query.
        const QString word = QString::fromUtf8("Песня дня");
        const QByteArray cp1251 = QTextCodec::codecForName("windows-1251")->fromUnicode(word);
        const QString as1251 = "?type=" + QUrl::toPercentEncoding("text/html; charset=windows-1251");
        const int nothing = Parser::NothingFound;
        QTest::newRow("windows-1251 by meta")
            << "<html><head><meta charset=\"windows-1251\"><title>" + cp1251 + "</title></head></html>" << ""
            << false << word << nothing;
        QTest::newRow("windows-1251 by the server")
            << "<html><head><title>" + cp1251 + "</title></head></html>" << as1251 << false << word << nothing;
        // The explicit length keeps the bytes after the embedded NUL, which a plain char*
        // constructor would cut off.
        QTest::newRow("NUL before the title") << QByteArray("<html>\0<title>After</title></html>", 35) << ""
                                              << false << "After" << nothing;
        QTest::newRow("empty title") << QByteArray("<title></title>") << "" << false << "Unitiled" << nothing;
        QTest::newRow("scheme in capitals") << QByteArray("<title>Loud</title>") << "" << true << "Loud" << nothing;
        // An answer without end is read from its start.
        QTest::newRow("endless page") << QByteArray() << "?forever=1" << false << "Flood" << nothing;
    }

    void fetchedPage()
    {
        QFETCH(QByteArray, page);
        QFETCH(QString, query);
        QFETCH(bool, capitals);
        QFETCH(QString, title);
        // The file name is the data tag with every non-word character replaced, e.g. "NUL before
        // the title" becomes "NUL_before_the_title.html".
        const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(QRegExp("\\W"), "_") + ".html";
        server.addFile(name, page);
        QString address = link("/" + name + query);
        if (capitals)
            address.replace("http://", "HTTP://");
        // Cleared so that the count below covers only this parse. Exactly one request means the
        // page was fetched once.
        server.clearRequests();
        Parser::ParseResult result = Parser::Success;
        SmartParser parser = ParsersFactory::createParser(address, &result);
        QTEST(int(result), "result");
        // A null parser compares as an empty title.
        QCOMPARE(parser ? parser->title : QString(), title);
        QCOMPARE(server.requests().size(), 1);
    }

    void longPageIsReadFromItsStart_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("query");
        const QByteArray start = "<html><head><title>Long</title></head><body>\n<a href=\"" + link("/w320.mp4").toUtf8()
                                 + "\">x</a>\n";
        QByteArray nineMiB = start;
        // Padded with spaces to exactly 9 MiB, with the link inside the first kilobyte.
        nineMiB += QByteArray(9 * 1024 * 1024 - start.size(), ' ');
        QTest::newRow("9 MiB, the link in its first kilobyte") << nineMiB << "";
        // The server sends its flood behind the file.
        QTest::newRow("endless, the link at its start") << start << "?forever=1";
    }

    // A page longer than a loader keeps is scanned for what its first 8 MiB hold; one
    // that never ends is read as far, in little time and memory.
    void longPageIsReadFromItsStart()
    {
        QFETCH(QByteArray, page);
        QFETCH(QString, query);
        const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(QRegExp("\\W"), "_") + ".html";
        server.addFile(name, page);
        server.clearRequests();
        Parser::ParseResult result = Parser::ConnectionError;
        SmartParser parser;
        QElapsedTimer timer;
        timer.start();
        // Measures the peak memory growth while the parse runs.
        const qint64 growth = PeakMemory::growth(
            [&] { parser = ParsersFactory::createParser(link("/" + name + query), &result); });
        QVERIFY2(timer.elapsed() < 15000, qPrintable(QString::number(timer.elapsed())));
        // About a hundred MiB for the 8 MiB kept and the texts made of them; an answer read
        // to its end would take gigabytes.
        QVERIFY2(growth < 256 * 1024 * 1024, qPrintable(QString::number(growth)));
        QCOMPARE(result, Parser::Success);
        QCOMPARE(parser->title, QString("Long"));
        QCOMPARE(widths(parser->formats), QList<int>{320});
        int pageRequests = 0;
        for (const QJsonValue& request : server.requests())
            pageRequests += request.toObject()["path"].toString().startsWith("/" + name);
        QCOMPARE(pageRequests, 1);
    }

    void serverWithoutRanges_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("rangedAllowed");  // the index's request, when the server doesn't say so
        QTest::addColumn<bool>("found");
        QTest::newRow("says so, whole file") << "acceptranges=none" << 0 << true;
        // When the server silently ignores ranges, one ranged request may be made before the
        // whole-file answer shows it.
        QTest::newRow("ignores ranges, whole file") << "norange=1" << 1 << true;
        // Throttled and dropped at 100,000 bytes, the transfer ends before the MP4 index at the
        // file's end, so nothing is found.
        QTest::newRow("says so, slow and cut short") << "acceptranges=none&rate=25000&drop=100000" << 0 << false;
        QTest::newRow("ignores ranges, slow and cut short") << "norange=1&rate=25000&drop=100000" << 1 << false;
    }

    // A server without ranges, that says so or ignores them, sends the whole file to every
    // request. Once it has answered so the check asks it for no range, and its verdict
    // comes after one transfer: an MP4 whose index lies behind its media data is found when
    // the whole file arrives in that transfer, and not when the transfer ends short of it.
    void serverWithoutRanges()
    {
        QFETCH(QString, query);
        QFETCH(int, rangedAllowed);
        QFETCH(bool, found);
        // The check of a page that links the address (whose scan would find its start,
        // up to the first "&", as well).
        ParserAuto parser(QUrl(link("/")), QString());
        server.clearRequests();
        // The single candidate passes through the same filter a page check uses before it probes.
        const QList<QUrl> media = parser.filterMediaUrls({QUrl(link("/w1280.mp4?" + query))});
        QCOMPARE(media.size(), 1);
        QCOMPARE(parser.probeFormats(media), found);
        if (found)
            QCOMPARE(widths(parser.formats), QList<int>{1280});
        const QStringList ranges = server.getRanges("/w1280.mp4");
        // An empty entry is a request without a Range. Exactly one must exist, and the rest
        // (ranged requests) may number at most rangedAllowed.
        QCOMPARE(ranges.count(QString()), 1);
        QVERIFY2(ranges.size() - 1 <= rangedAllowed, qPrintable(ranges.join(", ")));
    }

    void stopEndsAStalledFetch()
    {
        std::atomic<bool> stop{false};
        // Raises the flag after 300 ms while createParser is blocked on the stalling answer.
        QThread* stopper = QThread::create([&stop] {
            QThread::msleep(300);
            stop = true;
        });
        QElapsedTimer timer;
        timer.start();
        stopper->start();
        Parser::ParseResult result = Parser::Success;
        SmartParser parser = ParsersFactory::createParser(link("/w640.mp4?stall=10"), &result, &stop);
        // The parse must return within 3 s of the start, long before the stall would end on its
        // own.
        QVERIFY(timer.elapsed() < 3000);
        QVERIFY(!parser);
        // A stopped parse reports NothingFound, not ConnectionError.
        QCOMPARE(result, Parser::NothingFound);
        // The thread from QThread::create has no parent, so it is waited for and deleted here.
        stopper->wait();
        delete stopper;
    }

    // Looking at a page again (a search, the download page's preview) leaves the download
    // that a waiting or failed task of the list keeps for its start or its reload, also
    // after a restart, when nothing else holds it.
    void probeKeepsTheDownloadOfATask_data()
    {
        QTest::addColumn<int>("state");
        QTest::newRow("waiting") << int(Task::Waiting);
        QTest::newRow("failed") << int(Task::Failed);
    }

    void probeKeepsTheDownloadOfATask()
    {
        QFETCH(int, state);
        // A separate file for each state, so the rows do not share a kept download.
        const QString name = QString("kept-%1.mp4").arg(state);
        QVERIFY(QFile::copy(server.root() + "/w320.mp4", server.root() + "/" + name));
        const QUrl media(link("/" + name));
        const QString page = addPage(QString("kept-%1.html").arg(state), "Kept", {"/" + name});

        const QSharedPointer<Task> task = TaskFixtures::task("Kept", state);
        FormatInfo format = task->formatInfo();
        format.url = media;
        format.page = page;
        task->setFormatInfo(format);
        // The task is written to storage, so TaskManager::create loads it as after a restart.
        QVERIFY(TaskFixtures::write({task}));
        // The first 20,000 bytes are placed where the download of media is kept, standing as a
        // partial download of it.
        const QString kept = CurlThreadFile::tempFilePathFor(media);
        const QByteArray head = TestFiles::read(server.root() + "/" + name).left(20000);
        QVERIFY(TestFiles::write(kept, head));

        TaskManager::create();
        // Cleanup runs even when a check below fails and returns early.
        const auto cleanUp = qScopeGuard([kept] {
            TaskManager::destroy();
            QFile::remove(kept);
            QFile::remove(DownloadKeeper::versionFileFor(kept));
            QFile::remove(TaskManager::filePath());
        });
        Parser::ParseResult result = Parser::ConnectionError;
        SmartParser parser = ParsersFactory::createParser(page, &result);
        QCOMPARE(result, Parser::Success);
        // Releasing the parser ends whatever it held, so the check below sees only what the task
        // keeps.
        parser.reset();
        QVERIFY(QFile::exists(kept));
        // The partial download must still exist and still begin with the same bytes.
        QVERIFY(TestFiles::read(kept).startsWith(head));
    }

    void factoryReportsOnTheGuiThread()
    {
        const QString page = addPage("factory.html", "Factory", {"/w1280.mp4", "/w640.mp4"});
        ParsersFactory::create();
        ParsersFactory* factory = ParsersFactory::instance();
        QSignalSpy begin(factory, &ParsersFactory::signal_check_begin);
        bool onGuiThread = false;
        SmartParser reported;
        int reportedResult = -1;
        // With this as the context object, the slot runs on the test's thread even when the signal
        // comes from a worker, so onGuiThread shows where delivery happened.
        connect(factory, &ParsersFactory::signal_check_end, this,
                [&](SmartParser sp, Parser::ParseResult r) {
                    onGuiThread = QThread::currentThread() == thread();
                    reported = sp;
                    reportedResult = r;
                });
        factory->check(page);
        // The first check is still running, so this one starts no second parse and begin counts 1.
        factory->check(page);  // refused: the first parse runs
        QCOMPARE(begin.count(), 1);
        // Spins the event loop for up to 60 s until the queued end signal arrives.
        QTRY_VERIFY_WITH_TIMEOUT(reportedResult != -1, 60000);
        QVERIFY(onGuiThread);
        QCOMPARE(reportedResult, int(Parser::Success));
        QCOMPARE(widths(reported->formats), (QList<int>{640, 1280}));

        // Destroying the factory while a parse stalls returns promptly.
        factory->check(link("/w640.mp4?stall=10"));
        // Gives the stalling parse time to start before the factory is destroyed.
        QTest::qWait(200);
        QElapsedTimer timer;
        timer.start();
        ParsersFactory::destroy();
        QVERIFY(timer.elapsed() < 3000);
    }
};

QTEST_MAIN(TestParserAuto)
#include "tst_parserauto.moc"
