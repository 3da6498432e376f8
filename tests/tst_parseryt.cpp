#include "engine/parseryt.h"
#include "engine/parsersfactory.h"

#include <QtTest>

class TestParserYT : public QObject
{
    Q_OBJECT
private slots:
    void normaliseAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("url");
        const QString watch = "http://www.videos.example/watch?v=";
        QTest::newRow("no scheme") << "videos.example/watch?v=abc_-1" << "" << true << watch + "abc_-1";
        QTest::newRow("blanks around") << "  videos.example/watch?v=A1 \n" << "" << true << watch + "A1";
        QTest::newRow("doubled scheme") << "http://http://videos.example/watch?v=X1" << "" << true << watch + "X1";
        QTest::newRow("any host") << "http://other.example/watch?v=Z9" << "" << true << watch + "Z9";
        QTest::newRow("query after id") << "http://www.videos.example/watch?v=ID&feature=x#t" << "" << true
                                        << watch + "ID";
        QTest::newRow("embed") << "http://videos.example/v/EMB?fs=1" << "" << true << watch + "EMB";
        QTest::newRow("embed, many www") << "http://www.www.videos.example./v/E2" << "" << true << watch + "E2";
        QTest::newRow("secure embed") << "https://videos.example/v/SEC" << "" << true << watch + "SEC";
        QTest::newRow("user page") << "http://videos.example/user/some_one" << "" << true
                                   << "http://videos.example/user/some_one";
        QTest::newRow("user page not at start") << "xhttp://videos.example/user/some_one" << "" << false
                                                << "xhttp://videos.example/user/some_one";
        QTest::newRow("percent-encoded watch") << "http://videos.example/watch%3Fv%3DENC" << "" << true
                                               << watch + "ENC";
        QTest::newRow("a sentence") << "see you at noon" << "" << false << "http://see you at noon";
        QTest::newRow("capitals") << "http://videos.example/WATCH?V=abc" << "" << false
                                  << "http://videos.example/WATCH?V=abc";
        QTest::newRow("empty") << "" << "" << false << "http://";
        QTest::newRow("secure scheme kept") << "HTTPS://nothing.example/" << "" << false
                                            << "https://nothing.example/";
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
        QCOMPARE(ParsersFactory::isKnownAddress(address), page.isEmpty() ? accepted : false);
    }
};

QTEST_GUILESS_MAIN(TestParserYT)
#include "tst_parseryt.moc"
