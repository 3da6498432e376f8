/*
 * Checks, row by row, how ParserYT::normaliseAddress turns a typed address, and optionally the
 * text of the page it leads to, into an accepted flag and a rebuilt URL. It also checks that
 * ParsersFactory::isKnownAddress agrees with that flag for the address alone. Each row of the data
 * method is fetched and compared in normaliseAddress.
 */
#include "engine/parseryt.h"
#include "engine/parsersfactory.h"

#include <QtTest>

class TestParserYT : public QObject
{
    Q_OBJECT
private slots:
    void normaliseAddress_data()
    {
        // The address typed, the page text searched when non-empty, whether it is accepted, and
        // the URL expected in the result either way.
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("url");
        // An accepted video is rebuilt on this one host, whatever host was given:
        // "other.example/watch?v=Z9" becomes watch + "Z9".
        const QString watch = "http://www.videos.example/watch?v=";
        QTest::newRow("no scheme") << "videos.example/watch?v=abc_-1" << "" << true << watch + "abc_-1";
        QTest::newRow("blanks around") << "  videos.example/watch?v=A1 \n" << "" << true << watch + "A1";
        QTest::newRow("doubled scheme") << "http://http://videos.example/watch?v=X1" << "" << true << watch + "X1";
        QTest::newRow("any host") << "http://other.example/watch?v=Z9" << "" << true << watch + "Z9";
        // Only the id after v= is kept, so "&feature=x#t" is dropped and the URL ends in "ID".
        QTest::newRow("query after id") << "http://www.videos.example/watch?v=ID&feature=x#t" << "" << true
                                        << watch + "ID";
        // The /v/ embed form is rewritten to the watch form, losing its "?fs=1".
        QTest::newRow("embed") << "http://videos.example/v/EMB?fs=1" << "" << true << watch + "EMB";
        QTest::newRow("embed, many www") << "http://www.www.videos.example./v/E2" << "" << true << watch + "E2";
        QTest::newRow("secure embed") << "https://videos.example/v/SEC" << "" << true << watch + "SEC";
        QTest::newRow("user page") << "http://videos.example/user/some_one" << "" << true
                                   << "http://videos.example/user/some_one";
        // A user page is rebuilt from its name, or is none.
        const QString bob = "http://videos.example/user/bob";
        QTest::newRow("user page, www and secure") << "https://www.videos.example/user/Bob-1_" << "" << true
                                                   << "http://videos.example/user/Bob-1_";
        QTest::newRow("user page, trailing slash") << bob + "/" << "" << true << bob;
        QTest::newRow("user page, query") << bob + "?feature=x&next=/../admin" << "" << true << bob;
        QTest::newRow("user page, fragment") << bob + "#top/../../admin" << "" << true << bob;
        // Anything past the user name other than a trailing slash, a query or a fragment rejects
        // the address, and the result keeps the input as given.
        QTest::newRow("user page, dot-dot") << bob + "/../../internal/admin?token=1" << "" << false
                                            << bob + "/../../internal/admin?token=1";
        QTest::newRow("user page, percent-encoded slashes") << bob + "%2F..%2F..%2Finternal%2Fadmin" << "" << false
                                                            << bob + "%2F..%2F..%2Finternal%2Fadmin";
        QTest::newRow("user page, a page below it") << bob + "/videos" << "" << false << bob + "/videos";
        QTest::newRow("user page, empty name") << "http://videos.example/user/" << "" << false
                                               << "http://videos.example/user/";
        QTest::newRow("user page, look-alike host") << "http://videos-example/user/bob" << "" << false
                                                    << "http://videos-example/user/bob";
        QTest::newRow("user page not at start") << "xhttp://videos.example/user/some_one" << "" << false
                                                << "xhttp://videos.example/user/some_one";
        // The encoded "%3F" and "%3D" are read as "?" and "=", so the id "ENC" is still found.
        QTest::newRow("percent-encoded watch") << "http://videos.example/watch%3Fv%3DENC" << "" << true
                                               << watch + "ENC";
        QTest::newRow("a sentence") << "see you at noon" << "" << false << "http://see you at noon";
        // Matching is case-sensitive: "WATCH?V=" is not the watch form.
        QTest::newRow("capitals") << "http://videos.example/WATCH?V=abc" << "" << false
                                  << "http://videos.example/WATCH?V=abc";
        QTest::newRow("empty") << "" << "" << false << "http://";
        // A rejected address keeps its scheme, lower-cased.
        QTest::newRow("secure scheme kept") << "HTTPS://nothing.example/" << "" << false
                                            << "https://nothing.example/";
        // With a page given, the id is taken from the page text, not the address; a bare
        // "/watch?v=" in it also counts.
        QTest::newRow("page embed") << "http://blog.example/post" << "<a href='http://www.videos.example/v/PG1'>"
                                    << true << watch + "PG1";
        QTest::newRow("page watch") << "blog.example" << "x http://videos.example/watch?v=PG2 y" << true
                                    << watch + "PG2";
        QTest::newRow("page short watch") << "blog.example" << "/watch?v=PG3\"" << true << watch + "PG3";
    }

    void normaliseAddress()
    {
        QFETCH(QString, address);
        QFETCH(QString, page);
        QFETCH(bool, accepted);
        QFETCH(QString, url);
        QUrl result;
        QCOMPARE(ParserYT::normaliseAddress(address, page, result), accepted);
        QCOMPARE(result, QUrl(url));
        // The address alone is known only when no page was needed to accept it, so rows with a
        // page expect false.
        QCOMPARE(ParsersFactory::isKnownAddress(address), page.isEmpty() ? accepted : false);
    }
};

QTEST_GUILESS_MAIN(TestParserYT)
#include "tst_parseryt.moc"
