#include "platform/apppaths.h"
#include "platform/instancelock.h"
#include "platform/terminationsignals.h"
#include "tests/support/desktoprecorder.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

class TestPlatform : public QObject
{
    Q_OBJECT
private slots:
    void appDataDirIsMadeWithParents()
    {
        const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
        QVERIFY(!dataHome.isEmpty());
        QDir(dataHome).removeRecursively();
        QCOMPARE(AppPaths::appDataDir(), dataHome + "/Quillmoor");
        QVERIFY(!QFileInfo::exists(AppPaths::appDataDir()));
        QVERIFY(AppPaths::ensureAppDataDir());
        QVERIFY(QFileInfo(AppPaths::appDataDir()).isDir());
    }

    void privateTempDirIsClosedToOthers()
    {
        const QString dir = AppPaths::privateTempDir();
        QVERIFY(dir.startsWith(QDir::tempPath() + "/"));
        struct stat st;
        QCOMPARE(lstat(QFile::encodeName(dir).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(int(st.st_mode & 0777), 0700);
        QCOMPARE(AppPaths::tempFile("frame.ppm"), dir + "/frame.ppm");
    }

    void privateTempDirIsLookedAtOnEveryUse_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("removed") << "removed";
        QTest::newRow("replaced by a link") << "link";
        QTest::newRow("opened to others") << "mode";
        QTest::newRow("replaced by a file") << "file";
    }

    // Whatever became of the folder since its last use, the next use gets a private one
    // again, under the temporary folder, and never through a link.
    void privateTempDirIsLookedAtOnEveryUse()
    {
        QFETCH(QString, change);
        QTemporaryDir elsewhere;
        const QString dir = AppPaths::privateTempDir();
        QVERIFY(AppPaths::isPrivateDir(dir));
        if (change == "mode") {
            QVERIFY(TestFiles::setMode(dir, 0755));
        } else {
            QVERIFY(QDir(dir).removeRecursively());
            if (change == "link")
                QVERIFY(QFile::link(elsewhere.path(), dir));
            else if (change == "file")
                QVERIFY(TestFiles::write(dir, "not a folder"));
        }

        const QString now = AppPaths::privateTempDir();
        QVERIFY(now.startsWith(QDir::tempPath() + "/quillmoor-"));
        QVERIFY(AppPaths::isPrivateDir(now));
        QCOMPARE(TestFiles::mode(now), 0700);
        QCOMPARE(now == dir, change == "removed");
        QCOMPARE(AppPaths::tempFile("frame.ppm"), now + "/frame.ppm");
        QVERIFY(QDir(elsewhere.path()).isEmpty());
    }

    void privateFileOpening_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("existingTaken");
        QTest::addColumn<QByteArray>("afterWrite");  // of an existing file holding "old"
        QTest::newRow("write") << int(QIODevice::WriteOnly) << true << QByteArray("new");
        QTest::newRow("append") << int(QIODevice::Append) << true << QByteArray("oldnew");
        QTest::newRow("new only") << int(QIODevice::WriteOnly | QIODevice::NewOnly) << false << QByteArray("old");
    }

    // Files of ours are made 0600, narrowed to that when they were wider, and never
    // written through a link in their place.
    void privateFileOpening()
    {
        QFETCH(int, mode);
        const QIODevice::OpenMode openMode(mode);
        const QString dir = AppPaths::privateTempDir();
        QTemporaryDir elsewhere;

        const QString madePath = dir + "/made";
        QFile::remove(madePath);
        QFile made(madePath);
        QVERIFY(AppPaths::openPrivateFile(made, openMode));
        QCOMPARE(made.write("new"), qint64(3));
        made.close();
        QCOMPARE(TestFiles::read(madePath), QByteArray("new"));
        QCOMPARE(TestFiles::mode(madePath), 0600);

        const QString existingPath = dir + "/existing";
        QVERIFY(TestFiles::write(existingPath, "old"));
        QVERIFY(TestFiles::setMode(existingPath, 0644));
        QFETCH(bool, existingTaken);
        QFile existing(existingPath);
        QCOMPARE(AppPaths::openPrivateFile(existing, openMode), existingTaken);
        if (existingTaken)
            existing.write("new");
        existing.close();
        QTEST(TestFiles::read(existingPath), "afterWrite");
        QCOMPARE(TestFiles::mode(existingPath), existingTaken ? 0600 : 0644);

        const QString victim = elsewhere.path() + "/victim";
        QVERIFY(TestFiles::write(victim, "precious"));
        QVERIFY(TestFiles::setMode(victim, 0644));
        QFile link(dir + "/link");
        QFile::remove(link.fileName());
        QVERIFY(QFile::link(victim, link.fileName()));
        QVERIFY(!AppPaths::openPrivateFile(link, openMode));
        QCOMPARE(TestFiles::read(victim), QByteArray("precious"));
        QCOMPARE(TestFiles::mode(victim), 0644);
    }

    void appDataFolderIsClosedToOthers()
    {
        QVERIFY(AppPaths::ensureAppDataDir());
        QVERIFY(TestFiles::setMode(AppPaths::appDataDir(), 0755));
        QVERIFY(AppPaths::ensureAppDataDir());
        QCOMPARE(TestFiles::mode(AppPaths::appDataDir()), 0700);
    }

    void recorderStandsInForTheDesktop()
    {
        {
            DesktopRecorder recorder;
            Desktop::instance()->showInFolder("/music/song.mp3");
            Desktop::instance()->openUrl(QUrl("http://www.quillmoor.example/"));
            QCOMPARE(recorder.calls, QStringList({"showInFolder /music/song.mp3",
                                                  "openUrl http://www.quillmoor.example/"}));
        }
        QVERIFY(dynamic_cast<DesktopRecorder*>(Desktop::instance()) == nullptr);
    }

    void instanceLockIsHeldOnce()
    {
        InstanceLock first("Mtydyrfif_cojrpk6210057");
        QVERIFY(first.tryLock());
        InstanceLock second("Mtydyrfif_cojrpk6210057");
        QVERIFY(!second.tryLock());
    }

    // A request to end that comes before anything watches for it is kept: the flag is up
    // at once (work under way looks at it), and a watcher made later still hears it, once.
    void terminationSignalBeforeItsWatcher()
    {
        QVERIFY(TerminationSignals::install());
        QVERIFY(!TerminationSignals::requested());
        raise(SIGHUP);
        QVERIFY(TerminationSignals::requested());
        QVERIFY(TerminationSignals::requestFlag()->load());

        TerminationSignals watcher;
        QVERIFY(watcher.installed());
        QSignalSpy received(&watcher, &TerminationSignals::received);
        QVERIFY(received.wait(5000));
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.first().first().toInt(), SIGHUP);
        QVERIFY(TerminationSignals::requested());
    }
};

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
