#include "platform/apppaths.h"
#include "platform/instancelock.h"
#include "platform/singleinstance.h"
#include "platform/terminationsignals.h"
#include "tests/support/cachedisk.h"
#include "tests/support/desktoprecorder.h"
#include "tests/support/foldervariable.h"
#include "tests/support/ordinaryrights.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <functional>
#include <dlfcn.h>
#include <fcntl.h>
#include <memory>
#include <sys/mount.h>
#include <sys/file.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// The user the files and the segment of another user belong to.
const uid_t nobody = 65534;

// Files under this folder can't be locked here, as on NFS without its lock service.
QByteArray noLocksUnder;
} // namespace

// Stands in for the C library's flock in this test: ENOLCK for files under noLocksUnder.
extern "C" int flock(int fd, int operation)
{
    static const auto real = reinterpret_cast<int (*)(int, int)>(dlsym(RTLD_NEXT, "flock"));
    if (!noLocksUnder.isEmpty()) {
        char target[4096];
        const ssize_t length = readlink(("/proc/self/fd/" + QByteArray::number(fd)).constData(), target, sizeof target);
        if (length > 0 && QByteArray(target, int(length)).startsWith(noLocksUnder + "/")) {
            errno = ENOLCK;
            return -1;
        }
    }
    return real(fd, operation);
}

class TestPlatform : public QObject
{
    Q_OBJECT
    // A first start takes the lock in the list's cache folder and beside the task list; a
    // second one, from a session whose variables in otherSession lead to folders of its
    // own, finds it there and asks it to show itself.
    static void secondStartFindsFirst(const QList<QByteArray>& otherSession = {})
    {
        SingleInstance first("Quillmoor");
        QCOMPARE(first.start(), SingleInstance::First);
        {
            QTemporaryDir session;
            QList<QPair<QByteArray, QByteArray> > restore;
            for (const QByteArray& variable : otherSession) {
                QVERIFY(qEnvironmentVariableIsSet(variable));
                restore << qMakePair(variable, qgetenv(variable));
                const QString folder = session.path() + "/" + QString::fromLatin1(variable);
                QVERIFY(QDir().mkpath(folder) && TestFiles::setMode(folder, 0700));
                qputenv(variable, QFile::encodeName(folder));
            }
            // Another start takes its folders afresh.
            AppPaths::forgetFolders();
            SingleInstance second("Quillmoor");
            const SingleInstance::Outcome outcome = second.start();
            for (const auto& variable : restore)
                qputenv(variable.first, variable.second);
            AppPaths::forgetFolders();
            QCOMPARE(outcome, SingleInstance::Notified);
        }
        QVERIFY(SingleInstance::takeShowRequest(first.segment()));
        for (const QString& folder : {AppPaths::listCacheDir(), AppPaths::appDataDir()}) {
            const QString lock = folder + "/Quillmoor.lock";
            QVERIFY2(QFileInfo(lock).isFile() && !QFileInfo(lock).isSymLink(), qPrintable(lock));
            QCOMPARE(TestFiles::mode(lock), 0600);
            QCOMPARE(QFileInfo(lock).ownerId(), uint(geteuid()));
        }
    }

    // A segment of another user under keyFile's key, as a run as that user with our home
    // folder leaves it when killed; its id, or -1 when none can be made here.
    static int foreignSegment(const QString& keyFile)
    {
        const key_t key = ftok(QFile::encodeName(keyFile).constData(), 'Q');
        if (key == -1)
            return -1;
        const pid_t child = fork();
        if (child == 0) {
            const bool made = setresgid(nobody, nobody, nobody) == 0 && setresuid(nobody, nobody, nobody) == 0
                && shmget(key, SingleInstance::segmentSize, IPC_CREAT | IPC_EXCL | 0600) != -1;
            _exit(made ? 0 : 1);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return -1;
        return shmget(key, 0, 0);
    }

    // Takes away whatever is at the cache folder's name, a link without its folder.
    static void removeCacheFolder(const QString& cache)
    {
        if (QFileInfo(cache).isSymLink())
            QFile::remove(cache);
        else
            QDir(cache).removeRecursively();
    }

private slots:
    void init()
    {
        AppPaths::forgetFolders();
    }

    void appDataDirIsMadeWithParents()
    {
        const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
        QVERIFY(!dataHome.isEmpty());
        QDir(dataHome).removeRecursively();
        QCOMPARE(AppPaths::appDataDir(), dataHome + "/Quillmoor");
        QVERIFY(!QFileInfo::exists(AppPaths::appDataDir()));
        QVERIFY(AppPaths::dataFolder().isOpen());
        QVERIFY(QFileInfo(AppPaths::appDataDir()).isDir());
        QVERIFY(AppPaths::dataFolderError().isEmpty());
    }

    // A data folder that can't be reached at the start (a link to a disk not mounted yet,
    // no permission, no folder) stays unreached for the whole run, even when it appears:
    // the run has no list to write over the one it never read.
    void unreachedDataFolderStaysUnreached_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::newRow("a link to a disk not mounted") << "link";
        QTest::newRow("a file in its place") << "file";
        QTest::newRow("no permission") << "closed";
        // An empty mount point of the system's where the user's disk is not mounted yet.
        QTest::newRow("a folder of another user's") << "theirs";
    }

    void unreachedDataFolderStaysUnreached()
    {
        QFETCH(QString, setup);
        QTemporaryDir scratch;
        FolderVariable data("XDG_DATA_HOME");
        const QString home = scratch.path() + "/data";
        const QString folder = home + "/Quillmoor";
        const QString disk = scratch.path() + "/disk";
        QVERIFY(QDir().mkpath(home));
        data.set(home);
        std::unique_ptr<OrdinaryRights> rights;
        if (setup == "link") {
            QVERIFY(QFile::link(disk, folder));
        } else if (setup == "file") {
            QVERIFY(TestFiles::write(folder, "not a folder"));
        } else if (setup == "theirs") {
            QVERIFY(QDir().mkpath(folder));
            if (chown(QFile::encodeName(folder).constData(), nobody, nobody) != 0)
                QSKIP("can't give a folder to another user here");
        } else {
            QVERIFY(QDir().mkpath(folder) && TestFiles::setMode(folder, 0));
            rights.reset(new OrdinaryRights);
            if (FolderHandle::open(folder).isOpen())
                QSKIP("every folder can be opened here");
        }
        AppPaths::forgetFolders();
        QVERIFY(!AppPaths::dataFolder().isOpen());
        QVERIFY2(AppPaths::dataFolderError().contains(folder), qPrintable(AppPaths::dataFolderError()));
        QVERIFY(!QFileInfo::exists(disk));
        rights.reset();

        // The folder appears: not for this run.
        if (setup == "link")
            QVERIFY(QDir().mkpath(disk));
        else if (setup == "file")
            QVERIFY(QFile::remove(folder) && QDir().mkpath(folder));
        else if (setup == "theirs")
            QCOMPARE(chown(QFile::encodeName(folder).constData(), geteuid(), getegid()), 0);
        else
            QVERIFY(TestFiles::setMode(folder, 0700));
        QVERIFY(!AppPaths::dataFolder().isOpen());
        AppPaths::forgetFolders();
        QVERIFY(AppPaths::dataFolder().isOpen());
        QVERIFY(AppPaths::dataFolderError().isEmpty());
    }

    // A relative folder in the environment would move with the current folder: the data
    // and the cache then stay where the home folder has them.
    void relativeUserFoldersAreIgnored()
    {
        const QByteArray data = qgetenv("XDG_DATA_HOME");
        const QByteArray cache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_DATA_HOME", "rel/data");
        qputenv("XDG_CACHE_HOME", "rel/cache");
        const QString dataDir = AppPaths::appDataDir();
        const QString cacheDir = AppPaths::cacheDir();
        qputenv("XDG_DATA_HOME", data);
        qputenv("XDG_CACHE_HOME", cache);
        QCOMPARE(dataDir, QDir::homePath() + "/.local/share/Quillmoor");
        QCOMPARE(cacheDir, QDir::homePath() + "/.cache/Quillmoor");
    }

    // The user's cache folder serves the list that took it first, and only that one: a run
    // with other data works in a folder of that list's own in it, the same at each start.
    void oneListOneCache()
    {
        FolderVariable data("XDG_DATA_HOME");
        QTemporaryDir otherData;
        const QString cache = AppPaths::cacheDir();
        removeCacheFolder(cache);
        AppPaths::forgetFolders();
        const QString first = AppPaths::cacheFolder().path();
        QCOMPARE(first, cache);
        QCOMPARE(AppPaths::listCacheDir(), cache);
        QVERIFY(AppPaths::ownsCacheFolder());
        QCOMPARE(TestFiles::mode(cache), 0700);
        QCOMPARE(TestFiles::read(cache + "/data-folder"), QFile::encodeName(AppPaths::appDataDir()) + "\n");
        QCOMPARE(AppPaths::tempFile("name"), cache + "/name");

        data.set(otherData.path());
        for (int start = 0; start < 2; ++start) {
            AppPaths::forgetFolders();
            const QString other = AppPaths::cacheFolder().path();
            QVERIFY2(other.startsWith(cache + "/list-") && other.size() == cache.size() + 6 + 32, qPrintable(other));
            QVERIFY(AppPaths::ownsCacheFolder());
            QCOMPARE(TestFiles::mode(other), 0700);
            QCOMPARE(TestFiles::read(other + "/data-folder"), QFile::encodeName(AppPaths::appDataDir()) + "\n");
        }
        data.set(data.original());
        QCOMPARE(AppPaths::cacheFolder().path(), cache);
    }

    void cacheFolderIsTakenOnceARun_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("sameFolder");
        QTest::newRow("removed") << "removed" << true;
        QTest::newRow("opened to others") << "mode" << true;
        // Nothing of ours to repair: a fresh folder beside it. A link of the user's own
        // stays, even one to a folder others can read.
        QTest::newRow("replaced by a link of ours") << "link" << false;
        QTest::newRow("replaced by a file") << "file" << false;
    }

    // Whatever becomes of the cache folder's path while a run works in it, the run's files
    // stay in the folder it took, never going through a link; the next run takes a private
    // folder again, in the cache folder.
    void cacheFolderIsTakenOnceARun()
    {
        QFETCH(QString, change);
        QFETCH(bool, sameFolder);
        QTemporaryDir elsewhere;
        const FolderHandle taken = AppPaths::cacheFolder();
        const QString dir = taken.path();
        QVERIFY(taken.isPrivate());
        // A link to a folder others can read is no private folder.
        QVERIFY(TestFiles::setMode(elsewhere.path(), 0755));
        const QString moved = elsewhere.path() + "/moved";
        if (change == "mode") {
            QVERIFY(TestFiles::setMode(dir, 0755));
        } else {
            QVERIFY(QDir().rename(dir, moved));
            if (change == "link")
                QVERIFY(QFile::link(elsewhere.path(), dir));
            else if (change == "file")
                QVERIFY(TestFiles::write(dir, "not a folder"));
        }
        QCOMPARE(AppPaths::cacheFolder().path(), dir);
        const int made = AppPaths::cacheFolder().createFile("made");
        QVERIFY(made >= 0);
        ::close(made);
        QVERIFY(QFileInfo((change == "mode" ? dir : moved) + "/made").isFile());
        QVERIFY(!QFileInfo::exists(elsewhere.path() + "/made"));
        QVERIFY(AppPaths::cacheFolder().remove("made") || change != "mode");
        if (change != "mode")
            QVERIFY(QDir(moved).removeRecursively());

        AppPaths::forgetFolders();
        const QString now = AppPaths::cacheFolder().path();
        QVERIFY(now.startsWith(AppPaths::cacheDir()));
        QVERIFY(AppPaths::isPrivateDir(now));
        QCOMPARE(TestFiles::mode(now), 0700);
        QCOMPARE(now == dir, sameFolder);
        QVERIFY(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        if (!sameFolder) {
            QCOMPARE(QFileInfo(dir).isSymLink(), change == "link");
            QVERIFY(QFile::remove(dir));
            QVERIFY(QDir(now).removeRecursively());
        }
    }

    // Setups another user, a broken session or a power cut can leave, and the user's own
    // ones: the private files stay in the user's cache folder, which may be a link of the
    // user's own to a private folder of theirs, the locks there and beside the task list,
    // and a second start, from any session, still finds the first.
    void hostileSetups_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("linkKept");     // the cache folder's name is still a link
        QTest::addColumn<bool>("besideCache");  // the private files go to a fresh folder beside it
        QTest::newRow("a link at the old shared name") << "old name taken" << false << false;
        QTest::newRow("a link of ours at the cache folder's name") << "cache link" << true << true;
        QTest::newRow("runtime folder missing") << "runtime missing" << false << false;
        QTest::newRow("runtime folder missing, can't be made") << "runtime impossible" << false << false;
        QTest::newRow("runtime folder not set") << "runtime unset" << false << false;
        QTest::newRow("runtime folder open to others") << "runtime open" << false << false;
        QTest::newRow("runtime folder of another user") << "runtime theirs" << false << false;
        QTest::newRow("runtime folder relative") << "runtime relative" << false << false;
        // What a power cut leaves at the lock's name, in the cache folder and beside the
        // task list, in a session without a runtime folder.
        QTest::newRow("empty lock file, no runtime folder") << "empty lock" << false << false;
        QTest::newRow("garbage lock file, no runtime folder") << "garbage lock" << false << false;
        // sudo -u, cron, an ssh session.
        QTest::newRow("second start from another session") << "other session" << false << false;
        QTest::newRow("second start with another runtime folder") << "other runtime" << false << false;
        QTest::newRow("a link at the lock's name, leading nowhere") << "lock link" << false << false;
        QTest::newRow("a link at the lock's name, to a file") << "lock link to file" << false << false;
        // Left by a run as another user with our home folder, met as an ordinary user.
        QTest::newRow("a lock file of another user") << "lock theirs" << false << false;
        QTest::newRow("a segment of another user under our key") << "segment theirs" << false << false;
        // The user's own way of putting the cache on another disk.
        QTest::newRow("cache link of ours to a private folder of ours") << "own cache link" << true << false;
        QTest::newRow("cache link of ours to nothing (a disk not mounted)") << "own cache link to nothing" << true << true;
        QTest::newRow("cache link of ours to a folder the group can read") << "cache link group" << true << true;
        QTest::newRow("cache link of ours to a folder others can read") << "cache link open" << true << true;
        QTest::newRow("cache link of ours to a private folder of another user") << "cache link their folder" << true << true;
        QTest::newRow("cache link of another user to a private folder of ours") << "cache link theirs" << false << false;
    }

    void hostileSetups()
    {
        QFETCH(QString, setup);
        QFETCH(bool, linkKept);
        QFETCH(bool, besideCache);
        const QByteArray original = qgetenv("XDG_RUNTIME_DIR");
        QVERIFY(!original.isEmpty());
        QByteArray runtime = original;
        QTemporaryDir elsewhere;
        QVERIFY(TestFiles::setMode(elsewhere.path(), 0777));
        const QString oldName = QDir::tempPath() + "/quillmoor-" + QString::number(geteuid());
        const QString cache = qEnvironmentVariable("XDG_CACHE_HOME") + "/Quillmoor";
        // The lock beside the task list, and the one in the cache folder (a fresh one, which
        // this list takes).
        const QString lock = AppPaths::appDataDir() + "/Quillmoor.lock";
        const QString cacheLock = cache + "/Quillmoor.lock";
        const QString keyFile = cache + "/Quillmoor.segment";
        removeCacheFolder(cache);
        QVERIFY(AppPaths::dataFolder().isOpen());
        QFile::remove(lock);
        struct Restore {
            QByteArray runtime;
            QString oldName;
            QString cache;
            QString lock;
            int segment = -1;
            ~Restore()
            {
                if (segment >= 0)
                    shmctl(segment, IPC_RMID, nullptr);
                QFile::remove(lock + ".foreign");
                qputenv("XDG_RUNTIME_DIR", runtime);
                const QByteArray path = runtime;
                if (chown(path.constData(), geteuid(), getegid()) != 0 || chmod(path.constData(), 0700) != 0)
                    qWarning("can't give the runtime folder back");
                QFile::remove(oldName);
                removeCacheFolder(cache);
                QFile::remove(lock);
                AppPaths::forgetFolders();
            }
        } restore{original, oldName, cache, lock};
        // What a setup leaves at the locks' names goes to both.
        auto atBothLocks = [&](const std::function<bool(const QString&)>& plant) {
            QVERIFY(QDir().mkpath(cache) && TestFiles::setMode(cache, 0700));
            for (const QString& at : {lock, cacheLock})
                QVERIFY2(plant(at), qPrintable(at));
        };

        // The folder a link of the cache folder's name leads to.
        const QString target = elsewhere.path() + "/cache";
        const QString victim = elsewhere.path() + "/victim";
        QList<QByteArray> otherSession;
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
        } else if (setup == "empty lock" || setup == "garbage lock") {
            qunsetenv("XDG_RUNTIME_DIR");
            const QByteArray left = setup == "empty lock" ? QByteArray() : QByteArray("\x01\xfe\n-17\nnot a host\n");
            atBothLocks([&left](const QString& at) { return TestFiles::write(at, left); });
        } else if (setup == "other session") {
            otherSession = {"XDG_RUNTIME_DIR", "TMPDIR"};
        } else if (setup == "other runtime") {
            otherSession = {"XDG_RUNTIME_DIR"};
        } else if (setup == "lock link") {
            const QString nowhere = elsewhere.path() + "/made-through-the-link";
            atBothLocks([&nowhere](const QString& at) { return QFile::link(nowhere, at); });
        } else if (setup == "lock link to file") {
            QVERIFY(TestFiles::write(victim, "precious"));
            QVERIFY(TestFiles::setMode(victim, 0644));
            atBothLocks([&victim](const QString& at) { return QFile::link(victim, at); });
        } else if (setup == "lock theirs") {
            atBothLocks([](const QString& at) {
                return TestFiles::write(at, QByteArray()) && TestFiles::setMode(at, 0600);
            });
            for (const QString& at : {lock, cacheLock}) {
                if (chown(QFile::encodeName(at).constData(), nobody, nobody) != 0)
                    QSKIP("can't give a file to another user here");
            }
        } else if (setup == "segment theirs") {
            QVERIFY(QDir().mkpath(cache) && TestFiles::setMode(cache, 0700));
            QVERIFY(TestFiles::write(keyFile, QByteArray()));
            if (chown(QFile::encodeName(keyFile).constData(), nobody, nobody) != 0)
                QSKIP("can't give a file to another user here");
            restore.segment = foreignSegment(keyFile);
            if (restore.segment < 0)
                QSKIP("can't make a segment of another user here");
        } else if (setup.startsWith("own cache link") || setup.startsWith("cache link ")) {
            if (setup != "own cache link to nothing") {
                QVERIFY(QDir().mkdir(target));
                const int mode = setup == "cache link group" ? 0750 : setup == "cache link open" ? 0755 : 0700;
                QVERIFY(TestFiles::setMode(target, mode));
            }
            QVERIFY(QFile::link(target, cache));
            const bool linkTheirs = setup == "cache link theirs";
            const QByteArray theirs = QFile::encodeName(linkTheirs ? cache : target);
            if ((linkTheirs || setup == "cache link their folder")
                && lchown(theirs.constData(), geteuid() + 1, getegid()) != 0)
                QSKIP("can't give a file to another user here");
        }
        if (runtime != original)
            qputenv("XDG_RUNTIME_DIR", runtime);
        const QStringList planted = QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);

        AppPaths::forgetFolders();
        const QString dir = AppPaths::listCacheDir();
        // One fixed name of this user's, which the next start finds again.
        if (besideCache)
            QCOMPARE(dir, cache + "-" + QString::number(geteuid()));
        else
            QCOMPARE(dir, cache);
        QVERIFY(AppPaths::isPrivateDir(dir));
        QCOMPARE(QFileInfo(cache).isSymLink(), linkKept);
        {
            std::unique_ptr<OrdinaryRights> rights;
            if (setup == "lock theirs" || setup == "segment theirs")
                rights.reset(new OrdinaryRights);
            secondStartFindsFirst(otherSession);
        }
        if (QTest::currentTestFailed())
            return;
        // Nothing was made, removed or changed through a link.
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), planted);
        if (besideCache && QFileInfo::exists(target))
            QVERIFY(QDir(target).isEmpty());
        if (setup == "lock link to file") {
            QCOMPARE(TestFiles::read(victim), QByteArray("precious"));
            QCOMPARE(TestFiles::mode(victim), 0644);
        }
        if (setup == "lock theirs")
            QVERIFY(QFile::remove(cacheLock + ".foreign"));
        if (besideCache)
            QVERIFY(QDir(dir).removeRecursively());
    }

    // A cache folder that can't be made (a home folder that can't be written): the private
    // files go to a private folder of the system's temporary folder, and a second start
    // still finds the first.
    void cacheFolderImpossible_data()
    {
        QTest::addColumn<bool>("runtime");
        QTest::newRow("with a runtime folder") << true;
        QTest::newRow("without a runtime folder") << false;
    }

    void cacheFolderImpossible()
    {
        QFETCH(bool, runtime);
        FolderVariable cache("XDG_CACHE_HOME");
        FolderVariable runtimeFolder("XDG_RUNTIME_DIR");
        QTemporaryDir scratch;
        const QString closed = TestFiles::readOnlyFolder(scratch.path());
        if (closed.isEmpty())
            QSKIP("every folder can be written here");
        cache.set(closed + "/cache");
        if (!runtime)
            runtimeFolder.unset();
        const QString dir = AppPaths::listCacheDir();
        QVERIFY(dir.startsWith(QDir::tempPath() + "/"));
        QVERIFY(AppPaths::isPrivateDir(dir));
        secondStartFindsFirst();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(QDir(dir).removeRecursively());
    }

    // A cache folder that can't be written (a file system remounted read-only) after a
    // clean run, which took the segment's key file along, or a key file removed while the
    // first instance runs: the lock alone keeps the start the only instance, and it goes on
    // without a segment; a later start finds it running but out of reach, and says so.
    // Once it ends, the next start has a segment again.
    void segmentImpossible_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("cache folder read-only after a clean run") << true;
        QTest::newRow("key file removed while the first runs") << false;
    }

    void segmentImpossible()
    {
        QFETCH(bool, readOnly);
        const QByteArray data = QFile::encodeName(AppPaths::listCacheDir());
        const QString keyFile = AppPaths::listCacheDir() + "/Quillmoor.segment";
        struct Mount {
            QByteArray dir;
            bool readOnly = false;
            void undo()
            {
                if (readOnly && umount2(dir.constData(), MNT_DETACH) != 0)
                    qWarning("can't unmount %s", dir.constData());
                readOnly = false;
            }
            ~Mount() { undo(); }
        } mount{data};
        if (readOnly) {
            {
                SingleInstance clean("Quillmoor");
                QCOMPARE(clean.start(), SingleInstance::First);
            }
            QVERIFY(!QFileInfo::exists(keyFile));
            if (::mount(data.constData(), data.constData(), nullptr, MS_BIND, nullptr) != 0)
                QSKIP("can't mount the data folder read-only here");
            mount.readOnly = true;
            if (::mount(nullptr, data.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
                QSKIP("can't mount the data folder read-only here");
        }
        {
            SingleInstance first("Quillmoor");
            QCOMPARE(first.start(), SingleInstance::First);
            if (readOnly) {
                QVERIFY(!first.segment());
                QVERIFY(!first.errorString().isEmpty());
                QVERIFY(!SingleInstance::takeShowRequest(first.segment()));
            } else {
                QVERIFY(first.segment());
                QVERIFY(QFile::remove(keyFile));
            }
            SingleInstance second("Quillmoor");
            QCOMPARE(second.start(), SingleInstance::Unreachable);
            QVERIFY(!second.errorString().isEmpty());
            QVERIFY(!second.segment());
        }
        mount.undo();
        SingleInstance next("Quillmoor");
        QCOMPARE(next.start(), SingleInstance::First);
        QVERIFY(next.segment());
    }

    // Wherever the locks can't go (no data folder can be made or reached, no locks on the
    // cache folder's file system, something that is no file at a lock's name), the start
    // is not refused: the lock goes where every start finds it, and a second start still
    // finds the first, whatever state the data folder was in at each start.
    void lockTakesAPlaceItCan_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("place");  // where the lock goes
        QTest::newRow("data folder can't be made") << "no data folder" << "cache";
        QTest::newRow("data folder there at the first start only") << "data goes" << "cache";
        QTest::newRow("data folder there at the second start only") << "data comes" << "cache";
        QTest::newRow("no locks on the cache folder's file system") << "no locks" << "local";
        QTest::newRow("a folder at the lock's name") << "folder" << "cache";
        QTest::newRow("a pipe at the lock's name") << "pipe" << "cache";
    }

    void lockTakesAPlaceItCan()
    {
        QFETCH(QString, setup);
        QFETCH(QString, place);
        const QString cacheLock = AppPaths::listCacheDir() + "/Quillmoor.lock";
        const QString dataLock = AppPaths::appDataDir() + "/Quillmoor.lock";
        QVERIFY(AppPaths::dataFolder().isOpen());
        QFile::remove(cacheLock);
        QFile::remove(dataLock);
        struct Restore {
            QByteArray data = qgetenv("XDG_DATA_HOME");
            QStringList locks;
            ~Restore()
            {
                noLocksUnder.clear();
                qputenv("XDG_DATA_HOME", data);
                AppPaths::forgetFolders();
                for (const QString& lock : locks) {
                    QDir(lock + ".aside").removeRecursively();
                    QFile::remove(lock + ".aside");
                }
            }
        } restore;
        restore.locks = QStringList{cacheLock, dataLock};
        QTemporaryDir scratch;
        // A data folder that is a link to a disk there or not.
        const QString disk = scratch.path() + "/disk";
        if (setup == "no data folder") {
            const QString closed = TestFiles::readOnlyFolder(scratch.path());
            if (closed.isEmpty())
                QSKIP("every folder can be written here");
            qputenv("XDG_DATA_HOME", QFile::encodeName(closed + "/data"));
        } else if (setup == "data goes" || setup == "data comes") {
            QVERIFY(QDir().mkpath(scratch.path() + "/data"));
            QVERIFY(QFile::link(disk, scratch.path() + "/data/Quillmoor"));
            qputenv("XDG_DATA_HOME", QFile::encodeName(scratch.path() + "/data"));
            if (setup == "data goes")
                QVERIFY(QDir().mkpath(disk));
        } else if (setup == "no locks") {
            noLocksUnder = QFile::encodeName(AppPaths::listCacheDir());
        } else if (setup == "folder") {
            for (const QString& lock : restore.locks)
                QVERIFY(QDir().mkpath(lock + "/kept"));
        } else if (setup == "pipe") {
            for (const QString& lock : restore.locks)
                QCOMPARE(mkfifo(QFile::encodeName(lock).constData(), 0600), 0);
        }
        AppPaths::forgetFolders();

        SingleInstance first("Quillmoor");
        QCOMPARE(first.start(), SingleInstance::First);
        QVERIFY(first.segment());
        {
            if (setup == "data goes")
                QVERIFY(QDir(disk).removeRecursively());
            else if (setup == "data comes")
                QVERIFY(QDir().mkpath(disk));
            AppPaths::forgetFolders();
            SingleInstance second("Quillmoor");
            QCOMPARE(second.start(), SingleInstance::Notified);
        }
        QVERIFY(SingleInstance::takeShowRequest(first.segment()));

        // The list's cache folder: for other data, a folder of their own in it.
        QString held = AppPaths::listCacheDir() + "/Quillmoor.lock";
        QCOMPARE(held == cacheLock, setup != "no data folder" && !setup.startsWith("data "));
        if (place == "local") {
            const QDir runtime(qEnvironmentVariable("XDG_RUNTIME_DIR"));
            const QStringList made = runtime.entryList({"Quillmoor-*.lock"}, QDir::Files);
            QCOMPARE(made.size(), 1);
            held = runtime.filePath(made.first());
        }
        QVERIFY2(QFileInfo(held).isFile() && !QFileInfo(held).isSymLink(), qPrintable(held));
        QCOMPARE(TestFiles::mode(held), 0600);
        for (const QString& lock : restore.locks) {
            if (setup == "folder")
                QVERIFY(QFileInfo(lock + ".aside/kept").isDir());
            struct stat aside;
            if (setup == "pipe")
                QVERIFY(lstat(QFile::encodeName(lock + ".aside").constData(), &aside) == 0 && S_ISFIFO(aside.st_mode));
        }
        if (place == "local")
            QVERIFY(QFile::remove(held));
    }

    // Another user's lock file that one of their processes holds (a run as root with our
    // home folder) is never moved aside: that run uses our data, and the start ends saying
    // so. Once it has let go, the file is moved aside for one of ours.
    void heldLockOfAnotherUserStays()
    {
        const QString lock = TestFiles::foreignLock(AppPaths::appDataDir(), nobody);
        if (lock.isEmpty())
            QSKIP("can't give a file to another user here");
        int ready[2];
        int hold[2];
        QVERIFY(pipe(ready) == 0 && pipe(hold) == 0);
        const pid_t holder = fork();
        if (holder == 0) {
            ::close(hold[1]);
            const int fd = ::open(QFile::encodeName(lock).constData(), O_RDWR);
            char byte = 0;
            bool holding = fd >= 0 && flock(fd, LOCK_EX) == 0 && setresgid(nobody, nobody, nobody) == 0
                && setresuid(nobody, nobody, nobody) == 0 && write(ready[1], "x", 1) == 1;
            // Held until the test lets go.
            holding = holding && read(hold[0], &byte, 1) >= 0;
            _exit(holding ? 0 : 1);
        }
        QVERIFY(holder > 0);
        ::close(ready[1]);
        ::close(hold[0]);
        char byte = 0;
        const bool held = read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        SingleInstance::Outcome outcome = SingleInstance::First;
        QString error;
        {
            OrdinaryRights rights;
            SingleInstance start("Quillmoor");
            outcome = start.start();
            error = start.errorString();
        }
        ::close(hold[1]);
        int status = 0;
        waitpid(holder, &status, 0);
        QVERIFY(held);
        QCOMPARE(outcome, SingleInstance::Failed);
        QVERIFY2(error.contains(lock) && error.contains("held by a process"), qPrintable(error));
        QCOMPARE(QFileInfo(lock).ownerId(), uint(nobody));
        QVERIFY(!QFileInfo::exists(lock + ".foreign"));

        {
            OrdinaryRights rights;
            SingleInstance start("Quillmoor");
            QCOMPARE(start.start(), SingleInstance::First);
        }
        QCOMPARE(QFileInfo(lock + ".foreign").ownerId(), uint(nobody));
        QCOMPARE(QFileInfo(lock).ownerId(), uint(geteuid()));
        QFile::remove(lock + ".foreign");
    }

    // A cache disk with no room left at a list's first start (no record of its data folder
    // yet, or the cache serves another list): the program starts all the same, the list's
    // folder in the private folder of the system's temporary folder, where a second start
    // finds the first.
    void fullCacheDiskAtFirstStart_data()
    {
        QTest::addColumn<bool>("otherList");
        QTest::newRow("no record yet") << false;
        QTest::newRow("the cache serves another list") << true;
    }

    void fullCacheDiskAtFirstStart()
    {
        QFETCH(bool, otherList);
        CacheDisk disk("1m");
        if (!disk.isMounted())
            QSKIP("can't mount a small disk for the cache here");
        const QString cache = QFile::decodeName(disk.path()) + "/Quillmoor";
        if (otherList) {
            QVERIFY(QDir().mkpath(cache) && TestFiles::setMode(cache, 0700));
            QVERIFY(TestFiles::write(cache + "/data-folder", "/elsewhere/Quillmoor\n"));
        }
        QFile filler(QFile::decodeName(disk.path()) + "/filler");
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray chunk(4096, 'f');
        while (filler.write(chunk) == chunk.size()) {
        }
        filler.close();
        AppPaths::forgetFolders();
        const QString dir = AppPaths::listCacheDir();
        QVERIFY2(dir.startsWith(QDir::tempPath() + "/quillmoor-"), qPrintable(dir));
        secondStartFindsFirst();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(QDir(dir).removeRecursively());
    }

    // The cache folder is locked by one run at a time, for its whole length; a run that
    // can't take that lock works in a private folder of its own, which goes with it.
    void cacheFolderIsLockedByOneRun()
    {
        QVERIFY(AppPaths::ownsCacheFolder());
        const QString dir = AppPaths::cacheFolder().path();
        {
            InstanceLock other("in-use", FolderHandle::open(dir));
            QVERIFY(!other.tryLock());
            QVERIFY(other.errorString().isEmpty());
        }
        AppPaths::forgetFolders();
        InstanceLock other("in-use", FolderHandle::open(dir));
        QVERIFY(other.tryLock());
        const FolderHandle own = AppPaths::cacheFolder();
        QVERIFY(!AppPaths::ownsCacheFolder());
        QVERIFY2(own.path().startsWith(QDir::tempPath() + "/quillmoor-"), qPrintable(own.path()));
        QVERIFY(own.isPrivate());
        QCOMPARE(AppPaths::tempFile("name"), own.path() + "/name");
        const int made = own.createFile("download");
        QVERIFY(made >= 0);
        ::close(made);
        QVERIFY(QFileInfo(own.path() + "/download").isFile());
        AppPaths::forgetFolders();
        QVERIFY(!QFileInfo::exists(own.path()));
    }

    void appDataFolderIsClosedToOthers_data()
    {
        QTest::addColumn<bool>("link");
        QTest::newRow("a folder of ours") << false;
        // The user's own way of keeping the data elsewhere: where it leads is theirs.
        QTest::newRow("a link of ours to a folder others can read") << true;
    }

    void appDataFolderIsClosedToOthers()
    {
        QFETCH(bool, link);
        const QString dir = AppPaths::appDataDir();
        QTemporaryDir elsewhere;
        QDir(dir).removeRecursively();
        const QString folder = link ? elsewhere.path() : dir;
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(TestFiles::setMode(folder, 0755));
        if (link)
            QVERIFY(QFile::link(folder, dir));
        AppPaths::forgetFolders();
        QVERIFY(AppPaths::dataFolder().isOpen());
        QCOMPARE(TestFiles::mode(folder), link ? 0755 : 0700);
        QCOMPARE(QFileInfo(dir).isSymLink(), link);
        if (link)
            QVERIFY(QFile::remove(dir));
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
        InstanceLock first("Mtydyrfif_cojrpk6210057", AppPaths::dataFolder());
        QVERIFY(first.tryLock());
        InstanceLock second("Mtydyrfif_cojrpk6210057", AppPaths::dataFolder());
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
