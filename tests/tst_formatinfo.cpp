/*
 * Checks the binary record FormatInfo writes to a QDataStream, how it reads back, its duration
 * text, its equality and order, and what applyTo copies into a CurlLoader. Records are written
 * with write() and read through reader(), both at the Qt 4.6 stream version, so the expected hex
 * and every read rest on one layout. full() gives a record with every field set and is the base of
 * most tests. Each data table feeds the slot of the same name without the suffix.
 */
#include "engine/curlloader.h"
#include "engine/formatinfo.h"

#include <QDataStream>
#include <QtTest>

#include <climits>
#include <functional>

class TestFormatInfo : public QObject
{
    Q_OBJECT

    static QByteArray write(const FormatInfo& format)
    {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // The writer and reader() set the same version, and the expected hex depends on it; a
        // reader at another version could split the bytes differently.
        out.setVersion(QDataStream::Qt_4_6);
        out << format;
        return bytes;
    }

    // The caller owns the returned stream; each test holds it in a QScopedPointer.
    static QDataStream* reader(const QByteArray& bytes)
    {
        QDataStream* in = new QDataStream(bytes);
        in->setVersion(QDataStream::Qt_4_6);
        return in;
    }

    static FormatInfo full()
    {
        FormatInfo format;
        // Non-Latin letters, quotes and an ampersand check that the title comes back unchanged;
        // the address keeps its percent escapes, which roundTrip checks through toEncoded as well
        // as QUrl equality.
        format.title = QString::fromUtf8("Концерт — \"live\" & more");
        format.url = QUrl::fromEncoded("http://videos.example/get%20it/%D1%84%D0%B0%D0%B9%D0%BB.flv"
                                       "?sig=a%2Fb%2Bc%3D&t=%C3%BC+x#part");
        format.duration = 3601;
        format.width = 640;
        format.height = 360;
        format.sample_rate = 44100;
        format.bit_rate = 128000;
        format.channels = 2;
        format.referer = "http://www.pages.example/watch?v=1";
        format.cookie = "session=ab; lang=de";
        format.page = "pages.example/watch?v=1";
        return format;
    }

private slots:
    void recordBytes_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("bitRate");
        QTest::addColumn<int>("sampleRate");
        QTest::addColumn<QByteArray>("expected");

        // Each record opens and closes with this word.
        const QByteArray magic = "EB2730D1";
        // QDataStream writes an all-ones length for a null string or byte array and a zero length
        // for an empty one; these four words come from fields a default record leaves null.
        const QByteArray tail = "FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF" + magic;
        QTest::newRow("default") << QString("") << 0 << 0
            << QByteArray::fromHex(magic + "00000000 00000000 00000000 00000000 00000000 00000000 00000000"
                                   + tail);
        // The title "abc" is written as UTF-16: a length of 6 bytes, then 0061 0062 0063.
        QTest::newRow("title abc") << QString("abc") << 0 << 0
            << QByteArray::fromHex(magic + "00000006 006100620063 00000000 00000000 00000000"
                                   "00000000 00000000 00000000" + tail);
        // 128000 is 0x0001F400 and 44100 is 0x0000AC44, so bit rate lands one word ahead of sample
        // rate.
        QTest::newRow("bit rate before sample rate") << QString("") << 128000 << 44100
            << QByteArray::fromHex(magic + "00000000 00000000 00000000 00000000 0001F400 0000AC44 00000000"
                                   + tail);
    }

    void recordBytes()
    {
        QFETCH(QString, title);
        QFETCH(int, bitRate);
        QFETCH(int, sampleRate);
        QFETCH(QByteArray, expected);

        FormatInfo format;
        // An empty row title keeps the default title, which the default row expects as a zero
        // length.
        if (!title.isEmpty())
            format.title = title;
        format.bit_rate = bitRate;
        format.sample_rate = sampleRate;
        const QByteArray bytes = write(format);
        QCOMPARE(bytes.toHex(), expected.toHex());
    }

    // Two full records and the end of the data: everything comes back, then false.
    void roundTrip()
    {
        const FormatInfo first = full();
        FormatInfo second;
        second.url = QUrl("http://videos.example/b.mp4");
        second.width = 320;

        // Two records back to back; the third read finds the end of the data and must return
        // false.
        QScopedPointer<QDataStream> in(reader(write(first) + write(second)));
        FormatInfo read;
        QVERIFY(*in >> read);
        QCOMPARE(read.title, first.title);
        QCOMPARE(read.url, first.url);
        QCOMPARE(read.url.toEncoded(), first.url.toEncoded());
        QCOMPARE(read.duration, first.duration);
        QCOMPARE(read.width, first.width);
        QCOMPARE(read.height, first.height);
        QCOMPARE(read.sample_rate, first.sample_rate);
        QCOMPARE(read.bit_rate, first.bit_rate);
        QCOMPARE(read.channels, first.channels);
        QCOMPARE(read.referer, first.referer);
        QCOMPARE(read.cookie, first.cookie);
        QCOMPARE(read.page, first.page);

        QVERIFY(*in >> read);
        QCOMPARE(read.url, second.url);
        QCOMPARE(read.width, 320);
        // A default record's title reads back empty but not null, while its referer, cookie and
        // page come back null: the zero and all-ones lengths keep the two apart.
        QVERIFY(read.title.isEmpty() && !read.title.isNull());
        QVERIFY(read.referer.isNull() && read.cookie.isNull() && read.page.isNull());

        QVERIFY(!(*in >> read));
    }

    void magics_data()
    {
        QTest::addColumn<quint32>("first");
        QTest::addColumn<quint32>("last");
        QTest::addColumn<bool>("good");
        // A record is taken when its opening and closing words match and are not zero; this
        // program's own magic is not required.
        QTest::newRow("own magic") << 0xEB2730D1u << 0xEB2730D1u << true;
        QTest::newRow("any equal pair") << 0x12345678u << 0x12345678u << true;
        QTest::newRow("closing differs") << 0xEB2730D1u << 0xEB2720D1u << false;
        QTest::newRow("both zero") << 0u << 0u << false;
    }

    void magics()
    {
        QFETCH(quint32, first);
        QFETCH(quint32, last);
        QFETCH(bool, good);

        QByteArray bytes = write(full());
        QDataStream patch(&bytes, QIODevice::ReadWrite);
        patch << first;
        // Overwrites the closing word, the record's last four bytes; the write above replaced the
        // opening word.
        patch.device()->seek(bytes.size() - 4);
        patch << last;

        QScopedPointer<QDataStream> in(reader(bytes));
        FormatInfo read;
        QCOMPARE(*in >> read, good);
        // What was read stays, good record or not.
        QCOMPARE(read.title, full().title);
        QCOMPARE(read.width, 640);
    }

    void endOfData_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("no data") << QByteArray();
        // The title of full() is 23 UTF-16 characters, 46 bytes after 8 bytes of magic and length,
        // so forty bytes stop inside it.
        QTest::newRow("cut record") << write(full()).left(40);
    }

    void endOfData()
    {
        QFETCH(QByteArray, bytes);
        QScopedPointer<QDataStream> in(reader(bytes));
        FormatInfo read;
        QVERIFY(!(*in >> read));
    }

    void durationText_data()
    {
        QTest::addColumn<int>("duration");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "0:00";
        QTest::newRow("9") << 9 << "0:09";
        QTest::newRow("10") << 10 << "0:10";
        QTest::newRow("65") << 65 << "1:05";
        QTest::newRow("600") << 600 << "10:00";
        QTest::newRow("3599") << 3599 << "59:59";
        QTest::newRow("3600") << 3600 << "60:00";
        // INT_MAX is 2147483647 seconds: 35791394 minutes and 7 seconds; minutes are never carried
        // into hours.
        QTest::newRow("largest") << INT_MAX << "35791394:07";
        QTest::newRow("negative") << -65 << "0:00";
    }

    void durationText()
    {
        QFETCH(int, duration);
        QFETCH(QString, text);
        FormatInfo format;
        format.duration = duration;
        QCOMPARE(format.durationText(), text);
    }

    // b is a copy of a with one field changed.
    void equalityAndOrder_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("equal");
        QTest::addColumn<bool>("aBeforeB");
        QTest::addColumn<bool>("bBeforeA");
        // Equality ignores duration, address, title, referer, cookie and page; only width, height,
        // sample rate, bit rate and channels make records differ. Of these, only width orders
        // them: 1280 over 640 puts a first, -1 under 640 puts b first, and the others leave
        // neither before the other.
        QTest::newRow("duration") << "duration" << true << false << false;
        QTest::newRow("url") << "url" << true << false << false;
        QTest::newRow("title") << "title" << true << false << false;
        QTest::newRow("referer") << "referer" << true << false << false;
        QTest::newRow("cookie") << "cookie" << true << false << false;
        QTest::newRow("page") << "page" << true << false << false;
        QTest::newRow("wider") << "width" << false << true << false;
        QTest::newRow("height") << "height" << false << false << false;
        QTest::newRow("sample rate") << "sample_rate" << false << false << false;
        QTest::newRow("bit rate") << "bit_rate" << false << false << false;
        QTest::newRow("channels") << "channels" << false << false << false;
        QTest::newRow("narrower, negative") << "negative width" << false << false << true;
    }

    void equalityAndOrder()
    {
        QFETCH(QString, field);
        QFETCH(bool, equal);
        QFETCH(bool, aBeforeB);
        QFETCH(bool, bBeforeA);

        const FormatInfo a = full();
        FormatInfo b = a;
        const QHash<QString, std::function<void()>> change = {
            {"duration", [&] { b.duration = 7; }},
            {"url", [&] { b.url = QUrl("http://videos.example/other.flv"); }},
            {"title", [&] { b.title = "other"; }},
            {"referer", [&] { b.referer.clear(); }},
            {"cookie", [&] { b.cookie = "x=1"; }},
            {"page", [&] { b.page = "elsewhere"; }},
            {"width", [&] { b.width = 1280; }},
            {"height", [&] { b.height = 720; }},
            {"sample_rate", [&] { b.sample_rate = 22050; }},
            {"bit_rate", [&] { b.bit_rate = 64000; }},
            {"channels", [&] { b.channels = 1; }},
            {"negative width", [&] { b.width = -1; }},
        };
        // Every field name in the data table has an entry, so the lookup always finds a change to
        // run.
        change[field]();

        QCOMPARE(a == b, equal);
        QCOMPARE(a != b, !equal);
        QCOMPARE(a < b, aBeforeB);
        QCOMPARE(b < a, bBeforeA);
    }

    void applyToCopiesOnlyAddressRefererAndCookie()
    {
        CurlLoader loader;
        loader.timeout_s = 120;
        loader.want_body = false;
        loader.want_headers = true;
        // Five billion needs 64 bits, so this also checks that range_from is left whole.
        loader.range_from = 5000000000LL;
        loader.cookie = "stale=1";
        const QString agent = loader.user_agent;

        FormatInfo format = full();
        // A null cookie still replaces the loader's stale one, as the isNull check below shows.
        format.cookie = QString();
        format.applyTo(loader);

        QCOMPARE(loader.url, format.url);
        QCOMPARE(loader.referer, format.referer);
        QVERIFY(loader.cookie.isNull());
        QCOMPARE(loader.timeout_s, 120);
        QCOMPARE(loader.want_body, false);
        QCOMPARE(loader.want_headers, true);
        QCOMPARE(loader.range_from, 5000000000LL);
        QCOMPARE(loader.user_agent, agent);
    }
};

QTEST_GUILESS_MAIN(TestFormatInfo)
#include "tst_formatinfo.moc"
