#include "engine/curlloader.h"
#include "engine/mediaprobe.h"
#include "engine/mp4index.h"
#include "engine/mp4indexfetch.h"
#include "platform/apppaths.h"
#include "tests/support/mediafixtures.h"
#include "tests/support/movedfolder.h"
#include "tests/support/testfiles.h"
#include "tests/support/testserver.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <limits>
#include <optional>

extern "C" {
#include <libavformat/avio.h>
}

Q_DECLARE_METATYPE(Mp4Index::Layout)

namespace {

QByteArray be32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray be64(quint64 value)
{
    QByteArray bytes(8, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// A box of that type whose header says size bytes (header included), holding payload.
QByteArray box(const char* type, quint32 size, const QByteArray& payload = QByteArray())
{
    return be32(size) + QByteArray(type, 4) + payload;
}

// A box whose size is a 64-bit one behind its type.
QByteArray largeBox(const char* type, quint64 size, const QByteArray& payload = QByteArray())
{
    return be32(1) + QByteArray(type, 4) + be64(size) + payload;
}

// A whole box of the given payload size.
QByteArray wholeBox(const char* type, int payloadSize)
{
    return box(type, quint32(8 + payloadSize), QByteArray(payloadSize, 'x'));
}

const QByteArray ftyp = box("ftyp", 24, QByteArray("isom\0\0\2\0isomiso2", 16));

const qint64 largest = std::numeric_limits<qint64>::max();

// The start of a download, written as a file of the test's own, or in the run's cache
// folder, which someone then moves, leaving a link to an empty folder in its place, for
// as long as the object lives.
class PlacedDownload
{
public:
    PlacedDownload(const QString& own, const QByteArray& bytes, bool inMovedCache)
        : path(inMovedCache ? AppPaths::tempFile("temp_0123456789abcdef0123456789abcdef.flv") : own)
    {
        ready = TestFiles::write(path, bytes);
        if (inMovedCache) {
            moved.emplace(AppPaths::cacheFolder().path(), elsewhere.path());
            ready = ready && moved->isMoved();
        }
    }
    ~PlacedDownload()
    {
        moved.reset();
        QFile::remove(path);
    }

    const QString path;
    // True when the file is written and the folder moved, where asked for.
    bool ready = false;

private:
    QTemporaryDir elsewhere;
    std::optional<MovedFolder> moved;
};

} // namespace

// The boxes at a file's start tell where its index lies; the index fetched apart and the
// start of a download read as the whole file.
class TestMp4Index : public QObject
{
    Q_OBJECT

    QTemporaryDir scratch;
    TestServer server;

private slots:
    void initTestCase()
    {
        CurlLoader::globalInit();
        QVERIFY(scratch.isValid());
        QVERIFY(AppPaths::dataFolder().isOpen());
        QVERIFY(server.start());
    }

    void walk_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<qint64>("total");  // the length the server states; -1: none
        QTest::addColumn<Mp4Index::Layout>("layout");
        QTest::addColumn<qint64>("offset");
        const auto after = Mp4Index::Layout::AfterMediaData;
        const auto elsewhere = Mp4Index::Layout::Elsewhere;
        const auto undecided = Mp4Index::Layout::Undecided;
        const qint64 none = -1;
        // The media data's bytes need not have arrived: its header tells its end.
        QTest::newRow("media data, then index") << ftyp + box("mdat", 100008) << none << after << qint64(24 + 100008);
        QTest::newRow("boxes ahead of the media data")
            << ftyp + wholeBox("free", 8) + wholeBox("uuid", 40) + box("mdat", 5000, "abc") << none << after
            << qint64(24 + 16 + 48 + 5000);
        QTest::newRow("64-bit size") << ftyp + largeBox("mdat", 5000000000LL) << none << after
                                     << qint64(24 + 5000000000LL);
        QTest::newRow("media data first") << box("mdat", 1000) << none << after << qint64(1000);
        QTest::newRow("old padding first") << wholeBox("wide", 0) + box("mdat", 1000) << none << after
                                           << qint64(8 + 1000);
        QTest::newRow("index first") << ftyp + box("moov", 5000) + box("mdat", 1000) << none << elsewhere << qint64(-1);
        QTest::newRow("index first, not all there") << ftyp + box("moov", 5000, "x") << none << elsewhere << qint64(-1);
        QTest::newRow("media data to the end") << ftyp + box("mdat", 0) << none << elsewhere << qint64(-1);
        QTest::newRow("fragments") << ftyp + wholeBox("moof", 8) + box("mdat", 100) << none << elsewhere << qint64(-1);
        QTest::newRow("size below its header") << ftyp + box("free", 4) + box("mdat", 100) << none << elsewhere
                                               << qint64(-1);
        QTest::newRow("64-bit size below its header") << ftyp + largeBox("mdat", 8) << none << elsewhere << qint64(-1);
        QTest::newRow("end beyond any file")
            << ftyp + largeBox("mdat", 0x7fffffffffffffffULL) << none << elsewhere << qint64(-1);
        QTest::newRow("type not text") << ftyp + box("md\x01t", 100) << none << elsewhere << qint64(-1);
        QTest::newRow("not MP4: FLV") << QByteArray("FLV\x01\x05\0\0\0\x09\0\0\0\0", 13) << none << elsewhere
                                      << qint64(-1);
        QTest::newRow("not MP4: MPEG-TS") << QByteArray(188, '\x47') << none << elsewhere << qint64(-1);
        QTest::newRow("nothing yet") << QByteArray() << none << undecided << qint64(-1);
        QTest::newRow("half a header") << ftyp.left(6) << none << undecided << qint64(-1);
        QTest::newRow("64-bit size not there yet") << ftyp + be32(1) + QByteArray("mdat", 4) + be32(0) << none
                                                   << undecided << qint64(-1);
        QTest::newRow("next box not there yet") << ftyp + box("free", 50000, "xyz") << none << undecided << qint64(-1);
        // What the server states bounds every box: one past it is broken, and media data up
        // to it leaves no index behind.
        QTest::newRow("length stated") << ftyp + box("mdat", 100008) << qint64(24 + 100008 + 500) << after
                                       << qint64(24 + 100008);
        QTest::newRow("64-bit size near the largest")
            << ftyp + largeBox("mdat", quint64(largest - 100)) << none << after << largest - 76;
        QTest::newRow("64-bit size near the largest, length stated")
            << ftyp + largeBox("mdat", quint64(largest - 100)) << qint64(1000000) << elsewhere << qint64(-1);
        QTest::newRow("media data past the stated length") << ftyp + box("mdat", 100008) << qint64(100000)
                                                           << elsewhere << qint64(-1);
        QTest::newRow("media data to the stated length") << ftyp + box("mdat", 100008) << qint64(24 + 100008)
                                                         << elsewhere << qint64(-1);
        QTest::newRow("padding past the stated length") << ftyp + box("free", 5000) << qint64(1000) << elsewhere
                                                        << qint64(-1);
    }

    void walk()
    {
        QFETCH(QByteArray, head);
        QFETCH(qint64, total);
        QFETCH(Mp4Index::Layout, layout);
        QFETCH(qint64, offset);
        QBuffer device(&head);
        QVERIFY(device.open(QIODevice::ReadOnly));
        const Mp4Index::Walk walk = Mp4Index::walk(device, total);
        QCOMPARE(walk.layout, layout);
        QCOMPARE(walk.indexOffset, offset);
    }

    void indexEnd_data()
    {
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<qint64>("end");
        const QByteArray moov = wholeBox("moov", 300);
        QTest::newRow("index") << moov << qint64(308);
        QTest::newRow("index and more behind it") << moov + wholeBox("udta", 20) << qint64(308);
        QTest::newRow("padding ahead") << wholeBox("free", 12) + moov << qint64(20 + 308);
        QTest::newRow("64-bit size") << largeBox("moov", 116, QByteArray(100, 'm')) << qint64(116);
        QTest::newRow("part of the index") << moov.left(200) << qint64(-1);
        QTest::newRow("part of a header") << moov.left(5) << qint64(-1);
        QTest::newRow("index still ahead") << wholeBox("free", 12) << qint64(-1);
        QTest::newRow("more media data") << box("mdat", 100000, "abc") << qint64(-2);
        QTest::newRow("fragments") << wholeBox("moof", 20) << qint64(-2);
        QTest::newRow("index to the end") << box("moov", 0, "abc") << qint64(-2);
        QTest::newRow("not boxes") << QByteArray(64, '\xff') << qint64(-2);
    }

    void indexEnd()
    {
        QFETCH(QByteArray, tail);
        QFETCH(qint64, end);
        QCOMPARE(Mp4Index::indexEnd(tail), end);
    }

    void rangeEnd_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("end");
        QTest::newRow("index at the end") << qint64(100032) << qint64(100532) << qint64(100531);
        QTest::newRow("more behind the index than is fetched")
            << qint64(1000) << qint64(1000000000) << 1000 + Mp4Index::maxIndexSize - 1;
        QTest::newRow("near the largest offset") << largest - 76 << largest << largest - 1;
        QTest::newRow("at the end") << qint64(5000) << qint64(5000) << qint64(-1);
        QTest::newRow("past the stated length") << largest - 76 << qint64(1000000) << qint64(-1);
        QTest::newRow("negative") << qint64(-5) << qint64(1000) << qint64(-1);
    }

    // The range that fetches an index ends within the file, never before its start.
    void rangeEnd()
    {
        QFETCH(qint64, offset);
        QFETCH(qint64, total);
        QTEST(Mp4Index::rangeEnd(offset, total), "end");
    }

    void fromRange_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("size");  // of the index; -1: none
        const QByteArray moov = wholeBox("moov", 300);
        QTest::newRow("index") << qint64(1000) << moov << qint64(1308) << qint64(308);
        QTest::newRow("index and more behind it") << qint64(1000) << moov + wholeBox("udta", 20) << qint64(2000)
                                                  << qint64(308);
        QTest::newRow("part of the index") << qint64(1000) << moov.left(200) << qint64(1308) << qint64(-1);
        QTest::newRow("index past the stated length") << qint64(1000) << moov << qint64(1200) << qint64(-1);
        QTest::newRow("offset past the stated length") << qint64(2000) << moov << qint64(1000) << qint64(-1);
        QTest::newRow("offset and size past the largest") << largest - 100 << moov << largest << qint64(-1);
    }

    // An index is made of a range's answer only when it lies whole within the file.
    void fromRange()
    {
        QFETCH(qint64, offset);
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, total);
        QFETCH(qint64, size);
        const QSharedPointer<const Mp4Index> index = Mp4Index::fromRange(offset, bytes, total);
        QCOMPARE(index ? index->size() : qint64(-1), size);
        if (index) {
            QCOMPARE(index->offset(), offset);
            QCOMPARE(index->totalSize(), total);
        }
    }

    // An index whose bytes would reach past the largest offset keeps those before it.
    void indexNearTheLargestOffset()
    {
        const Mp4Index index(largest - 100, QByteArray(500, 'i'), -1);
        QCOMPARE(index.offset(), largest - 100);
        QCOMPARE(index.size(), qint64(100));
        QCOMPARE(index.totalSize(), largest);
    }

    void fetchAsksWithinTheFile_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("range");  // the index's request; empty: none
        // The download lies in the run's cache folder, which someone moves, leaving a link
        // to an empty folder in its place.
        QTest::addColumn<bool>("cacheMoved");
        const QByteArray media = ftyp + box("mdat", 100008, QByteArray(100000, 'm'));
        const QByteArray file = media + wholeBox("moov", 300);
        QTest::newRow("index behind the media data") << file << qint64(file.size())
                                                     << QString("bytes=100032-100339") << false;
        QTest::newRow("index behind the media data in the moved cache folder")
            << file << qint64(file.size()) << QString("bytes=100032-100339") << true;
        QTest::newRow("64-bit size near the largest")
            << ftyp + largeBox("mdat", quint64(largest - 100), QByteArray(5000, 'm')) << qint64(file.size())
            << QString() << false;
        QTest::newRow("media data past the stated length") << media << qint64(50000) << QString() << false;
    }

    // The fetch looks at the download's start as the server's stated length bounds it: a
    // head whose boxes claim more than that sends no request at all.
    void fetchAsksWithinTheFile()
    {
        QFETCH(QByteArray, head);
        QFETCH(qint64, total);
        QFETCH(QString, range);
        QFETCH(bool, cacheMoved);
        const QString name = QString("/fetch-%1.mp4").arg(QTest::currentDataTag()).replace(' ', '-');
        server.addFile(name, head);
        server.clearRequests();
        const PlacedDownload placed(scratch.filePath("download.mp4"), head.left(20000), cacheMoved);
        QVERIFY(placed.ready);
        const QString download = placed.path;

        Mp4IndexFetch fetch(QUrl(server.url(name)), QString(), QString());
        fetch.look(download, total);
        if (!range.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT((fetch.look(download, total), fetch.index()), 10000);
            QCOMPARE(fetch.index()->size(), qint64(308));
            QCOMPARE(fetch.index()->totalSize(), total);
        }
        fetch.look(download, total);
        QCOMPARE(server.getRanges(name), range.isEmpty() ? QStringList() : QStringList{range});
    }

    // The reader: the file up to the index (what has arrived of it), the index from there,
    // and the resource's length as its size.
    void reader()
    {
        const QString head = scratch.filePath("head.bin");
        QVERIFY(TestFiles::write(head, QByteArray(1000, 'h')));
        const Mp4Index index(300000, QByteArray(500, 'i'), 1000000);
        QCOMPARE(index.totalSize(), qint64(1000000));
        Mp4Index::ReaderPtr reader = index.reader(head);
        QVERIFY(reader);
        QCOMPARE(avio_size(reader.get()), qint64(1000000));

        QByteArray buffer(1000, '\0');
        auto* data = reinterpret_cast<unsigned char*>(buffer.data());
        QCOMPARE(avio_read(reader.get(), data, 1000), 1000);
        QCOMPARE(buffer, QByteArray(1000, 'h'));
        // Not arrived yet: the end, for now.
        QCOMPARE(avio_seek(reader.get(), 150000, SEEK_SET), qint64(150000));
        QVERIFY(avio_read(reader.get(), data, 10) <= 0);
        QFile grown(head);
        QVERIFY(grown.open(QIODevice::Append));
        QCOMPARE(grown.write(QByteArray(400000, 'g')), qint64(400000));
        grown.close();
        // The file's bytes behind the index's start are not read: the index is.
        QCOMPARE(avio_seek(reader.get(), 299990, SEEK_SET), qint64(299990));
        QCOMPARE(avio_read(reader.get(), data, 30), 30);
        QCOMPARE(buffer.left(30), QByteArray(10, 'g') + QByteArray(20, 'i'));
        QCOMPARE(avio_seek(reader.get(), 300490, SEEK_SET), qint64(300490));
        QCOMPARE(avio_read(reader.get(), data, 1000), 10);
        QVERIFY(avio_read(reader.get(), data, 10) <= 0);
        QVERIFY(!index.reader(scratch.filePath("missing.bin")));
    }

    void probeWithTheIndexApart_data()
    {
        // The download lies in the run's cache folder, which someone moves, leaving a link
        // to an empty folder in its place.
        QTest::addColumn<bool>("cacheMoved");
        QTest::newRow("a download") << false;
        QTest::newRow("a download in the cache folder, moved") << true;
    }

    // An MP4 whose index lies behind its media data: the start of its download and the
    // index fetched apart tell its streams and give its thumbnail; the start alone can't.
    void probeWithTheIndexApart()
    {
        QFETCH(bool, cacheMoved);
        const QString whole = scratch.filePath("behind.mp4");
        QVERIFY(MediaFixtures::indexLastMp4(whole, 20, "320x240"));
        const QByteArray bytes = TestFiles::read(whole);
        QBuffer device;
        device.setData(bytes);
        QVERIFY(device.open(QIODevice::ReadOnly));
        const Mp4Index::Walk walk = Mp4Index::walk(device);
        QCOMPARE(walk.layout, Mp4Index::Layout::AfterMediaData);
        const QByteArray tail = bytes.mid(int(walk.indexOffset));
        QCOMPARE(Mp4Index::indexEnd(tail), qint64(tail.size()));
        QSharedPointer<const Mp4Index> index(new Mp4Index(walk.indexOffset, tail, bytes.size()));

        // A third of the media data has arrived.
        const PlacedDownload placed(scratch.filePath("head.mp4"), bytes.left(int(walk.indexOffset / 3)), cacheMoved);
        QVERIFY(placed.ready);
        const QString head = placed.path;
        QVERIFY(walk.indexOffset / 3 >= MediaProbe::minimumFrameSize);
        MediaProbe alone(head);
        QVERIFY(!alone.probe());
        QImage picture;
        QVERIFY(!alone.grabFrame(picture));

        MediaProbe probe(head);
        probe.index = index;
        QVERIFY(probe.probe());
        QCOMPARE(probe.duration, 20);
        QCOMPARE(probe.width, 320);
        QCOMPARE(probe.height, 240);
        QCOMPARE(probe.sample_rate, 44100);
        QVERIFY(probe.grabFrame(picture));
        QCOMPARE(picture.size(), QSize(MediaProbe::thumbnailWidth, MediaProbe::thumbnailHeight));
    }
};

QTEST_GUILESS_MAIN(TestMp4Index)
#include "tst_mp4index.moc"
