#include "platform/apppaths.h"
#include "platform/instancelock.h"
#include "platform/singleinstance.h"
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
#include <unistd.h>

class TestPlatform : public QObject
{
    Q_OBJECT
    // A first start takes the lock in its folder; a second one finds it there and asks it
    // to show itself.
    static void secondStartFindsFirst()
    {
        SingleInstance first("Quillmoor");
        QCOMPARE(first.start(), SingleInstance::First);
        QVERIFY(QFileInfo::exists(AppPaths::instanceLockDir() + "/Quillmoor.lock"));
        SingleInstance second("Quillmoor");
        QCOMPARE(second.start(), SingleInstance::Notified);
        QVERIFY(SingleInstance::takeShowRequest(first.segment()));
    }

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
        QCOMPARE(dir, qEnvironmentVariable("XDG_CACHE_HOME") + "/Quillmoor");
        QCOMPARE(AppPaths::cacheDir(), dir);
        struct stat st;
        QCOMPARE(lstat(QFile::encodeName(dir).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(int(st.st_mode & 0777), 0700);
        QCOMPARE(AppPaths::tempFile("frame.ppm"), dir + "/frame.ppm");
    }

    void privateTempDirIsLookedAtOnEveryUse_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("sameFolder");
        QTest::newRow("removed") << "removed" << true;
        QTest::newRow("replaced by a link") << "link" << true;
        QTest::newRow("opened to others") << "mode" << true;
        // Nothing of ours to repair: a fresh folder beside it.
        QTest::newRow("replaced by a file") << "file" << false;
    }

    // Whatever became of the folder since its last use, the next use gets a private one
    // again, in the cache folder, and never through a link.
    void privateTempDirIsLookedAtOnEveryUse()
    {
        QFETCH(QString, change);
        QFETCH(bool, sameFolder);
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
        QVERIFY(now.startsWith(AppPaths::cacheDir()));
        QVERIFY(AppPaths::isPrivateDir(now));
        QCOMPARE(TestFiles::mode(now), 0700);
        QCOMPARE(now == dir, sameFolder);
        QCOMPARE(AppPaths::privateTempDir(), now);
        QCOMPARE(AppPaths::tempFile("frame.ppm"), now + "/frame.ppm");
        QVERIFY(QDir(elsewhere.path()).isEmpty());
        if (change == "file") {
            QVERIFY(QFile::remove(dir));
            QVERIFY(QDir(now).removeRecursively());
        }
    }

    // Setups another user (or a broken session) can leave: the private files stay in the
    // user's cache folder, the lock in the runtime folder when there is a fit one, and a
    // second start still finds the first.
    void hostileSetups_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("lockInRuntime");
        QTest::newRow("a link at the old shared name") << "old name taken" << true;
        QTest::newRow("a link at the cache folder's name") << "cache link" << true;
        // Made as the toolkit would make it, before the toolkit does.
        QTest::newRow("runtime folder missing") << "runtime missing" << true;
        QTest::newRow("runtime folder missing, can't be made") << "runtime impossible" << false;
        QTest::newRow("runtime folder not set") << "runtime unset" << false;
        QTest::newRow("runtime folder open to others") << "runtime open" << true;
        QTest::newRow("runtime folder of another user") << "runtime theirs" << false;
        QTest::newRow("runtime folder relative") << "runtime relative" << false;
    }

    void hostileSetups()
    {
        QFETCH(QString, setup);
        QFETCH(bool, lockInRuntime);
        const QByteArray original = qgetenv("XDG_RUNTIME_DIR");
        QVERIFY(!original.isEmpty());
        QByteArray runtime = original;
        QTemporaryDir elsewhere;
        QVERIFY(TestFiles::setMode(elsewhere.path(), 0777));
        const QString oldName = QDir::tempPath() + "/quillmoor-" + QString::number(geteuid());
        const QString cache = qEnvironmentVariable("XDG_CACHE_HOME") + "/Quillmoor";
        QDir(cache).removeRecursively();
        struct Restore {
            QByteArray runtime;
            QString oldName;
            ~Restore()
            {
                qputenv("XDG_RUNTIME_DIR", runtime);
                const QByteArray path = runtime;
                if (chown(path.constData(), geteuid(), getegid()) != 0 || chmod(path.constData(), 0700) != 0)
                    qWarning("can't give the runtime folder back");
                QFile::remove(oldName);
            }
        } restore{original, oldName};

        if (setup == "old name taken") {
            QVERIFY(QFile::link(elsewhere.path(), oldName));
        } else if (setup == "cache link") {
            QVERIFY(QFile::link(elsewhere.path(), cache));
        } else if (setup == "runtime missing") {
            runtime = QFile::encodeName(elsewhere.path()) + "/runtime";
        } else if (setup == "runtime impossible") {
            runtime = "/proc/quillmoor-runtime";
        } else if (setup == "runtime unset") {
            qunsetenv("XDG_RUNTIME_DIR");
        } else if (setup == "runtime open") {
            QVERIFY(TestFiles::setMode(QFile::decodeName(runtime), 0755));
        } else if (setup == "runtime theirs") {
            if (chown(runtime.constData(), geteuid() + 1, getegid()) != 0)
                QSKIP("can't give a folder to another user here");
        } else if (setup == "runtime relative") {
            runtime = "runtime";
        }
        if (runtime != original)
            qputenv("XDG_RUNTIME_DIR", runtime);

        QCOMPARE(AppPaths::privateTempDir(), cache);
        QVERIFY(AppPaths::isPrivateDir(cache));
        QCOMPARE(AppPaths::instanceLockDir(), lockInRuntime ? QFile::decodeName(runtime) : cache);
        if (lockInRuntime)
            QCOMPARE(TestFiles::mode(QFile::decodeName(runtime)), 0700);
        secondStartFindsFirst();
        if (QTest::currentTestFailed())
            return;
        // Nothing was written through a link.
        QVERIFY(QDir(elsewhere.path()).entryList(QDir::Files | QDir::System).isEmpty());
    }

    // A cache folder that can't be made (a home folder that can't be written): the private
    // files and, without a runtime folder, the lock go to a private folder of the system's
    // temporary folder, and a second start still finds the first.
    void cacheFolderImpossible_data()
    {
        QTest::addColumn<bool>("runtime");
        QTest::newRow("with a runtime folder") << true;
        QTest::newRow("without a runtime folder") << false;
    }

    void cacheFolderImpossible()
    {
        QFETCH(bool, runtime);
        const QByteArray cache = qgetenv("XDG_CACHE_HOME");
        const QByteArray original = qgetenv("XDG_RUNTIME_DIR");
        struct Restore {
            QByteArray cache, runtime;
            ~Restore()
            {
                qputenv("XDG_CACHE_HOME", cache);
                qputenv("XDG_RUNTIME_DIR", runtime);
            }
        } restore{cache, original};
        QTemporaryDir scratch;
        const QString closed = TestFiles::readOnlyFolder(scratch.path());
        if (closed.isEmpty())
            QSKIP("every folder can be written here");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(closed + "/cache"));
        if (!runtime)
            qunsetenv("XDG_RUNTIME_DIR");

        const QString dir = AppPaths::privateTempDir();
        QVERIFY(dir.startsWith(QDir::tempPath() + "/"));
        QVERIFY(AppPaths::isPrivateDir(dir));
        QCOMPARE(AppPaths::instanceLockDir(), runtime ? QFile::decodeName(original) : dir);
        secondStartFindsFirst();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(QDir(dir).removeRecursively());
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
