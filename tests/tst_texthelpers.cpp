/*
 * Checks the engine's URL decoding, HTML unescaping and MD5 helpers against tables of inputs and
 * expected outputs, as data-driven QtTest slots. Each _data slot fills rows that QFETCH reads in
 * the slot of the same name. The URL rows pin down how broken escapes turn into '?', that the
 * buffer form and the std::string form agree, and where a decoded NUL ends the string. Each MD5
 * digest is checked three ways: whole, fed in pieces and written to a stream.
 */
#include "engine/md5.h"
#include "engine/texthelpers.h"

#include <QtTest>

#include <sstream>

class TestTextHelpers : public QObject
{
    Q_OBJECT
private slots:
    void urlDecode_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("empty") << QByteArray("") << QByteArray("");
        QTest::newRow("plus") << QByteArray("a+b") << QByteArray("a b");
        QTest::newRow("upper hex") << QByteArray("%41") << QByteArray("A");
        QTest::newRow("lower hex") << QByteArray("%6a%6A") << QByteArray("jj");
        // A '%' not followed by two hex digits becomes '?', and the characters after it are kept
        // as plain text.
        QTest::newRow("not hex") << QByteArray("%zz") << QByteArray("?zz");
        QTest::newRow("percent at end") << QByteArray("ab%") << QByteArray("ab?");
        QTest::newRow("one digit at end") << QByteArray("%4") << QByteArray("?4");
        // The first '%' is a bad escape and gives '?', then "%41" still decodes to 'A'; only the
        // lone percent is used up.
        QTest::newRow("double percent") << QByteArray("%%41") << QByteArray("?A");
        // Bytes above 0x7f pass through unchanged, whether raw or escaped.
        QTest::newRow("high bytes kept") << QByteArray("\xe9%C3%A9") << QByteArray("\xe9\xc3\xa9");
        QTest::newRow("address") << QByteArray("http%3A%2F%2Fh%2Fv.flv%3Fa%3D1")
                                 << QByteArray("http://h/v.flv?a=1");
    }

    void urlDecode()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        // Decoded output is never longer than its input, so input size plus one holds it and its
        // terminator; the 'X' filler makes a missing NUL or a stray write show.
        QByteArray out(input.size() + 1, 'X');
        // url_decode returns the count of bytes written, not counting the NUL it appends.
        const int n = url_decode(input.constData(), out.data());
        QCOMPARE(n, expected.size());
        QCOMPARE(out.left(n), expected);
        QCOMPARE(out.at(n), '\0');
        // The std::string form must give the same bytes as the buffer form.
        QCOMPARE(QByteArray::fromStdString(url_decode_string(input.toStdString())), expected);
    }

    void urlDecodeStringEndsAtNul()
    {
        // In the string form, a decoded NUL ends the result and everything after it is dropped.
        QCOMPARE(url_decode_string("abc%00def"), std::string("abc"));
        // The buffer form keeps going past the NUL and counts it: 'a', '\0' and 'b' give 3.
        QCOMPARE(url_decode(std::string("a%00b").c_str(), std::vector<char>(8).data()), 3);
    }

    // 54 bytes fit the stack buffer, 60 need the heap one; both decode alike.
    void urlDecodeStringBufferSizes()
    {
        // Each length runs twice, as plain text and as one "%41" per character; the escaped input
        // is three times as long (54 gives 162 bytes) but decodes to the same length.
        for (int length : {54, 60, 5000}) {
            std::string text(length, 'x');
            QCOMPARE(url_decode_string(text), text);
            std::string escaped;
            for (int i = 0; i < length; ++i)
                escaped += "%41";
            QCOMPARE(url_decode_string(escaped), std::string(length, 'A'));
        }
    }

    void htmlUnescape_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // "&#39 " shows that the apostrophe entity is replaced even without its semicolon.
        QTest::newRow("each entity, twice")
            << "&quot;&#39;&amp;&gt;&lt;&#39 &quot;&#39;&amp;&gt;&lt;&#39" << "\"'&><' \"'&><'";
        // Unescaping is not a single pass: "&amp;" first gives "&lt;", which then becomes '<'.
        QTest::newRow("double escaped lt") << "&amp;lt;" << "<";
        // After "&amp;" becomes '&', "&#39" is taken without its semicolon, so the ';' is left
        // behind.
        QTest::newRow("double escaped apostrophe") << "&amp;#39;" << "';";
        QTest::newRow("apostrophe without semicolon") << "&#39x" << "'x";
        // Only the five entities above are replaced; any other is left as written.
        QTest::newRow("others untouched") << "&nbsp;&copy;" << "&nbsp;&copy;";
    }

    void htmlUnescape()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QString text = input;
        // html_unescape returns the result and also rewrites the string it was given.
        QCOMPARE(html_unescape(text), expected);
        QCOMPARE(text, expected);
    }

    void md5Vectors_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("digest");
        QTest::newRow("empty") << QByteArray("") << QByteArray("d41d8cd98f00b204e9800998ecf8427e");
        QTest::newRow("a") << QByteArray("a") << QByteArray("0cc175b9c0f1b6a831c399e269772661");
        QTest::newRow("abc") << QByteArray("abc") << QByteArray("900150983cd24fb0d6963f7d28e17f72");
        QTest::newRow("message digest") << QByteArray("message digest")
                                        << QByteArray("f96b697d7cb7938d525a2f31aaf161d0");
        QTest::newRow("alphabet") << QByteArray("abcdefghijklmnopqrstuvwxyz")
                                  << QByteArray("c3fcd3d76192e4007dfb496cca67e13b");
        QTest::newRow("alphanumeric")
            << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
            << QByteArray("d174ab98d277d9f5a5611c2c9f419d9f");
        QTest::newRow("digits")
            << QByteArray("12345678901234567890123456789012345678901234567890123456789012345678901234567890")
            << QByteArray("57edf4a22be3c955ac49da2e2107b67a");
    }

    void md5Vectors()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, digest);
        QCOMPARE(QByteArray::fromStdString(md5(input.toStdString())), digest);
        // Fed in uneven pieces, the digest is the same.
        MD5 pieces;
        // Feeds seven bytes at a time, with a shorter last piece: the alphabet row goes 7, 7, 7,
        // 5. Empty input makes no update call at all.
        for (int i = 0; i < input.size(); i += 7)
            pieces.update(input.constData() + i, std::min<int>(7, input.size() - i));
        QCOMPARE(QByteArray::fromStdString(pieces.finalize().hexdigest()), digest);
        std::ostringstream out;
        // Building an MD5 from a string digests it at once, and streaming it writes the same
        // lowercase hex.
        out << MD5(input.toStdString());
        QCOMPARE(QByteArray::fromStdString(out.str()), digest);
    }

    void unfinishedDigestIsEmpty()
    {
        MD5 digest;
        digest.update("abc", 3);
        // Until finalize runs, hexdigest gives an empty string.
        QCOMPARE(digest.hexdigest(), std::string());
    }
};

// Runs the slots under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestTextHelpers)
#include "tst_texthelpers.moc"
