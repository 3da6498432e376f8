#include "engine/config.h"
#include "engine/curlloader.h"
#include "engine/log.h"
#include "platform/apppaths.h"
#include "tests/support/ordinaryrights.h"
#include "tests/support/peakmemory.h"
#include "tests/support/plantednames.h"
#include "tests/support/testfiles.h"
#include "tests/support/testserver.h"
#include "tests/support/unreachabledatafolder.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestConfig : public QObject
{
    Q_OBJECT

    TestServer server;
    QByteArray dataHome;

    static QString configPath() { return AppPaths::appDataDir() + "/config.cfg"; }

    // A record as the file holds it, built by hand.
    static QByteArray record(quint32 first, const QString& dir, qint32 quality, bool f1, bool f2, bool f3,
                             bool f4, const QString& language, quint32 last)
    {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_4_6);
        out << first << dir << quality << f1 << f2 << f3 << f4 << language << last;
        return bytes;
    }

private slots:
    void initTestCase()
    {
        CurlLoader::globalInit();
        QVERIFY(server.start());
        server.addFile("customer/install.php", "thanks");
        qputenv("QUILLMOOR_SITE_URL", server.url("").toUtf8());
        // Translations are looked for relative to the working folder.
        QVERIFY(QDir::setCurrent(QDir::tempPath()));
        dataHome = qgetenv("XDG_DATA_HOME");
    }

    void init()
    {
        // Tests remove the data folder or point to another: each begins as a new run.
        qputenv("XDG_DATA_HOME", dataHome);
        QDir(AppPaths::appDataDir()).removeRecursively();
        AppPaths::forgetFolders();
        QDir("translations").removeRecursively();
        server.clearRequests();
    }

    void firstRunSendsRequestAndTakesDefaults()
    {
        QVERIFY(!QDir(AppPaths::appDataDir()).exists());
        Config::create();
        Config* c = Config::instance();
        // The folder is made with its parents.
        QVERIFY(QFileInfo(AppPaths::appDataDir()).isDir());
        QCOMPARE(c->app_data_dir, AppPaths::appDataDir());
        QCOMPARE(c->download_dir, QDir::homePath());
        QCOMPARE(c->mp3_quality, 2);
        QVERIFY(!c->close_ignore && !c->remove_ignore && !c->tray_ignore && !c->auto_find_ignore);
        QCOMPARE(c->language, QString("en"));
        QVERIFY(!c->update_available);
        Config::destroy();

        const QJsonArray requests = server.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].toObject()["path"].toString(), QString("/customer/install.php"));
        QCOMPARE(requests[0].toObject()["referer"].toString(), QString("Quillmoor"));
        QCOMPARE(requests[1].toObject()["path"].toString(), QString("/customer/version.php"));
    }

    void savedFileHasTheRecordLayout()
    {
        Config::create();
        Config* c = Config::instance();
        c->download_dir = "ab";
        c->mp3_quality = 1;
        c->close_ignore = true;
        c->tray_ignore = true;
        c->save();
        Config::destroy();
        const QByteArray expected = QByteArray::fromHex("FA639A7A"
                                                        "00000004" "00610062"
                                                        "00000001"
                                                        "01" "00" "01" "00"
                                                        "00000004" "0065006E"
                                                        "FA639A7A");
        QCOMPARE(TestFiles::read(configPath()), expected);

        // Read back and saved again: the same bytes, and no second first-run request.
        server.clearRequests();
        Config::create();
        QCOMPARE(Config::instance()->download_dir, QString("ab"));
        QCOMPARE(Config::instance()->mp3_quality, 1);
        QVERIFY(Config::instance()->close_ignore && Config::instance()->tray_ignore);
        Config::instance()->save();
        Config::destroy();
        QCOMPARE(TestFiles::read(configPath()), expected);
        QCOMPARE(server.requests().size(), 1);
    }

    void damagedFileGivesDefaults_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("flags");
        const quint32 m = 0xFA639A7A;
        QTest::newRow("first magic wrong") << record(0xFA639A7B, "/x", 0, true, true, true, true, "de", m) << true;
        QTest::newRow("last magic wrong") << record(m, "/x", 0, true, true, true, true, "de", 0) << true;
        QTest::newRow("cut after quality") << record(m, "/x", 0, true, true, true, true, "de", m).left(4 + 4 + 4 + 4)
                                           << false;
    }

    void damagedFileGivesDefaults()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, flags);
        QVERIFY(TestFiles::write(configPath(), bytes));
        Config::create();
        Config* c = Config::instance();
        QCOMPARE(c->download_dir, QDir::homePath());
        QCOMPARE(c->mp3_quality, 2);
        QCOMPARE(c->language, QString("en"));
        QCOMPARE(c->close_ignore, flags);
        QCOMPARE(c->auto_find_ignore, flags);
        Config::destroy();
        // A file that could be opened sends no first-run request.
        QCOMPARE(server.requests().size(), 1);
    }

    void damagedValuesTakeDefaults_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("dir");
        QTest::addColumn<int>("quality");
        QTest::addColumn<bool>("flags");
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("logged");
        const quint32 m = 0xFA639A7A;
        const QString home = QDir::homePath();
        // The folder's byte count is odd: the stream reports the damage and goes on
        // reading from the wrong place, where both magics still come out right.
        QTest::newRow("damaged string, magics intact")
            << QByteArray::fromHex("FA639A7A" "00000003" "64006C63" "01000100" "00000000" "FA639A7A") << home << 2
            << false << "en" << true;
        QTest::newRow("unknown quality") << record(m, "/x", 7, true, true, true, true, "en", m) << "/x" << 2 << true
                                         << "en" << true;
        QTest::newRow("negative quality") << record(m, "/x", -1, false, false, false, false, "en", m) << "/x" << 2
                                          << false << "en" << true;
        QTest::newRow("video quality") << record(m, "/x", 4, false, false, false, false, "en", m) << "/x" << 2
                                       << false << "en" << true;
        QTest::newRow("no folder") << record(m, "", 1, false, false, false, false, "en", m) << home << 1 << false
                                   << "en" << true;
        QTest::newRow("language with a path") << record(m, "/x", 1, false, false, false, false, "../../x", m)
                                              << "/x" << 1 << false << "en" << true;
    }

    // A stream error or a value out of range gives that value's default, and the log says so.
    void damagedValuesTakeDefaults()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, flags);
        QVERIFY(TestFiles::write(configPath(), bytes));
        Config::create();
        Config* c = Config::instance();
        QTEST(c->download_dir, "dir");
        QTEST(int(c->mp3_quality), "quality");
        QCOMPARE(c->close_ignore, flags);
        QCOMPARE(c->auto_find_ignore, flags);
        QTEST(c->language, "language");
        Config::destroy();
        QTEST(TestFiles::read(Log::filePath()).contains(" Config: "), "logged");
    }

    // The settings and their folder are nobody else's, also when they were before.
    void fileAndFolderAreClosedToOthers()
    {
        QVERIFY(QDir().mkpath(AppPaths::appDataDir()));
        QVERIFY(TestFiles::write(configPath(), record(0xFA639A7A, "/x", 1, false, false, false, false, "en",
                                                       0xFA639A7A)));
        QVERIFY(TestFiles::setMode(AppPaths::appDataDir(), 0755));
        QVERIFY(TestFiles::setMode(configPath(), 0644));
        Config::create();
        Config::instance()->save();
        Config::destroy();
        QCOMPARE(TestFiles::mode(AppPaths::appDataDir()), 0700);
        QCOMPARE(TestFiles::mode(configPath()), 0600);
    }

    // A link or anything else that is no file at the settings' name is moved aside, never
    // followed nor written through: the defaults are taken, as from a damaged file, without
    // a first-run request, and the settings are saved to a fresh file of their own.
    void settingsNameThatIsNoFileIsMovedAside_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("userFile");
        QTest::addColumn<bool>("earlierBad");
        QTest::newRow("a link to settings of the user's") << "link" << true << false;
        QTest::newRow("a link to nowhere") << "link" << false << false;
        QTest::newRow("a folder") << "folder" << false << false;
        QTest::newRow("a pipe") << "pipe" << false << false;
        QTest::newRow("an earlier .bad") << "link" << true << true;
        QTest::newRow("settings of another user's") << "theirs" << false << false;
    }

    void settingsNameThatIsNoFileIsMovedAside()
    {
        QFETCH(QString, kind);
        QFETCH(bool, userFile);
        QFETCH(bool, earlierBad);
        const QString path = configPath();
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath("settings");
        // Settings the file would give when it were read through the link.
        const QByteArray users = record(0xFA639A7A, "/theirs", 1, true, true, true, true, "en", 0xFA639A7A);
        QVERIFY(QDir().mkpath(AppPaths::appDataDir()));
        if (earlierBad)
            QVERIFY(TestFiles::write(path + ".bad", "older settings"));
        if (userFile)
            QVERIFY(PlantedNames::userFile(target, users));
        if (kind == "theirs") {
            if (!PlantedNames::theirs(path, users))
                QSKIP("can't give a file to another user here");
        } else {
            QVERIFY(PlantedNames::plant(path, kind, target));
        }

        Config::create();
        Config* c = Config::instance();
        QCOMPARE(c->download_dir, QDir::homePath());
        QCOMPARE(c->mp3_quality, 2);
        QVERIFY(!c->close_ignore && !c->auto_find_ignore);
        c->download_dir = "ab";
        c->save();
        Config::destroy();

        QVERIFY(!QFileInfo(path).isSymLink());
        QCOMPARE(TestFiles::read(path), record(0xFA639A7A, "ab", 2, false, false, false, false, "en", 0xFA639A7A));
        QCOMPARE(TestFiles::mode(path), 0600);
        QCOMPARE(TestFiles::read(target), userFile ? users : QByteArray());
        QCOMPARE(TestFiles::mode(target), userFile ? 0644 : -1);
        QVERIFY(PlantedNames::isPlanted(path + (earlierBad ? ".bad.2" : ".bad"), kind, target));
        if (earlierBad)
            QCOMPARE(TestFiles::read(path + ".bad"), QByteArray("older settings"));
        QCOMPARE(server.requests().size(), 1);
        QVERIFY(TestFiles::read(Log::filePath()).contains(" Config: "));
    }

    // Settings that can't be read now (no permission) may be read at the next start: the
    // defaults are taken without a first-run request, and the file is not written over.
    void settingsThatCantBeReadStayAsTheyAre()
    {
        const QByteArray settings = record(0xFA639A7A, "/theirs", 1, true, false, true, false, "en", 0xFA639A7A);
        QVERIFY(TestFiles::write(configPath(), settings));
        QVERIFY(TestFiles::setMode(configPath(), 0));
        {
            OrdinaryRights rights;
            Config::create();
        }
        QCOMPARE(Config::instance()->download_dir, QDir::homePath());
        Config::instance()->save();
        Config::destroy();
        QCOMPARE(TestFiles::mode(configPath()), 0);
        QVERIFY(TestFiles::setMode(configPath(), 0600));
        QCOMPARE(TestFiles::read(configPath()), settings);
        QCOMPARE(server.requests().size(), 1);
        QVERIFY(TestFiles::read(Log::filePath()).contains("Config: can't read"));
    }

    // A run whose data folder can't be reached (a link to a disk that is not there yet, no
    // permission, no folder) takes the defaults without a first-run request and never
    // writes the settings, also when the folder appears later in the run: the file there
    // stays as it is.
    void unreachableDataFolderIsNeverWritten_data() { UnreachableDataFolder::addRows(); }

    void unreachableDataFolderIsNeverWritten()
    {
        QFETCH(QString, kind);
        const QByteArray settings = record(0xFA639A7A, "/theirs", 1, true, false, true, false, "en", 0xFA639A7A);
        UnreachableDataFolder data(kind, "config.cfg", settings);
        QVERIFY(data.isMade());

        Config::create();
        Config* c = Config::instance();
        QCOMPARE(c->download_dir, QDir::homePath());
        QCOMPARE(c->mp3_quality, 2);
        // The folder appears, with the user's settings.
        QVERIFY(data.appear());
        c->download_dir = "ab";
        c->save();
        Config::destroy();

        QCOMPARE(data.changes(), QString());
        QCOMPARE(server.requests().size(), 1);
    }

    void languageOfLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("code");
        QTest::newRow("de_DE") << "de_DE" << "de";
        QTest::newRow("pt_BR") << "pt_BR" << "pt";
        QTest::newRow("C") << "C" << "C";
        QTest::newRow("leading underscore") << "_x" << "";
    }

    void languageOfLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QString, code);
        QCOMPARE(Config::languageOfLocale(locale), code);
    }

    void translationFileIsLoadedOrFallsBackToEnglish()
    {
        // A German translation made here from a one-line source.
        QVERIFY(TestFiles::write("translations/qlmr_de.ts",
                                 "<?xml version=\"1.0\" encoding=\"utf-8\"?><!DOCTYPE TS><TS version=\"2.1\" language=\"de\">"
                                 "<context><name>Test</name><message><source>Hello</source>"
                                 "<translation>Hallo</translation></message></context></TS>"));
        QCOMPARE(QProcess::execute("lrelease", {"-silent", "translations/qlmr_de.ts"}), 0);
        QVERIFY(QFile::exists("translations/qlmr_de.qm"));

        Config::create();
        Config* c = Config::instance();
        c->setLanguage("de");
        QCOMPARE(c->language, QString("de"));
        QCOMPARE(QCoreApplication::translate("Test", "Hello"), QString("Hallo"));
        c->setLanguage("pt");
        QCOMPARE(c->language, QString("en"));
        QCOMPARE(QCoreApplication::translate("Test", "Hello"), QString("Hello"));
        Config::destroy();
        QCOMPARE(QCoreApplication::translate("Test", "Hello"), QString("Hello"));
    }

    void versionReply_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("newer");
        QTest::newRow("newer") << "1.02 7 #" << true;
        QTest::newRow("same") << "1.01 7 #" << false;
        QTest::newRow("no second number") << "1.02 #" << false;
        QTest::newRow("numbers, not parts") << "1.1 3 #" << true;
        QTest::newRow("within a hair") << "1.005 3 #" << false;
        QTest::newRow("other white space") << "<p>1.5\n2\t#</p>" << true;
        QTest::newRow("wildcard point is no number") << "1x02 7 #" << false;
        QTest::newRow("nothing") << "" << false;
    }

    void versionReply()
    {
        QFETCH(QString, reply);
        QFETCH(bool, newer);
        QCOMPARE(Config::replyNamesNewerVersion(reply), newer);
    }

    void versionCheckAsksTheSite()
    {
        server.addFile("customer/version.php", "version 1.02 7 #");
        Config::create();
        QVERIFY(Config::instance()->update_available);
        Config::destroy();
        QFile::remove(server.root() + "/customer/version.php");
    }

    void versionAnswerIsBounded_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("update");
        QTest::newRow("as long as an answer may be") << int(Config::maxReplySize) << true;
        QTest::newRow("a byte longer") << int(Config::maxReplySize) + 1 << false;
    }

    // The site's answer is refused past its bound, unlike a page, even when what it
    // begins with names a newer version.
    void versionAnswerIsBounded()
    {
        QFETCH(int, length);
        QByteArray answer = "version 9.99 7 #";
        answer += QByteArray(length - answer.size(), ' ');
        server.addFile("customer/version.php", answer);
        Config::create();
        QTEST(Config::instance()->update_available, "update");
        Config::destroy();
        QFile::remove(server.root() + "/customer/version.php");
        QCOMPARE(server.requests().size(), 2);
    }

    // A site whose answers never end: each request is made once and ends after a few
    // kilobytes; the first run takes the defaults and no update is offered.
    void endlessAnswersAreCutShort()
    {
        qputenv("QUILLMOOR_SITE_URL", server.url("/site?forever=1&path=").toUtf8());
        bool update = true;
        QString language;
        const qint64 growth = PeakMemory::growth([&] {
            Config::create();
            update = Config::instance()->update_available;
            language = Config::instance()->language;
            Config::destroy();
        });
        qputenv("QUILLMOOR_SITE_URL", server.url("").toUtf8());
        QVERIFY(!update);
        QCOMPARE(language, QString("en"));
        QCOMPARE(server.requests().size(), 2);
        QVERIFY2(growth < 4 * 1024 * 1024, qPrintable(QString::number(growth)));
    }

    void unreachableSiteLeavesNoUpdate()
    {
        qputenv("QUILLMOOR_SITE_URL", "http://127.0.0.1:9");
        QElapsedTimer timer;
        timer.start();
        Config::create();
        QVERIFY(!Config::instance()->update_available);
        Config::destroy();
        QVERIFY(timer.elapsed() < 10000);
        qputenv("QUILLMOOR_SITE_URL", server.url("").toUtf8());
    }
};

QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
