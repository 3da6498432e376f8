#include "engine/config.h"
#include "engine/curlthreadfile.h"
#include "engine/curlloader.h"
#include "engine/log.h"
#include "engine/md5.h"
#include "engine/parsersfactory.h"
#include "engine/taskmanager.h"
#include "platform/apppaths.h"
#include "tests/support/localnginx.h"
#include "tests/support/mediafixtures.h"
#include "tests/support/taskfixtures.h"
#include "tests/support/testfiles.h"
#include "tests/support/testpages.h"

#include <QDataStream>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSharedMemory>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <csignal>
#include <functional>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// The program itself, started as a user would: its single instance, its start-up and
// its orderly end.
class TestStartup : public QObject
{
    Q_OBJECT

    // The log's statements, trimmed, oldest first.
    static QStringList logLines()
    {
        QStringList lines;
        for (const QString& line : QString::fromUtf8(TestFiles::read(Log::filePath())).split("\r\n"))
            lines << line.trimmed();
        return lines;
    }

    // True when wanted stand in the log in this order, each after the last one found,
    // searched from the start'th statement on.
    static bool logHasInOrder(const QStringList& wanted, int start = 0)
    {
        const QStringList lines = logLines();
        int at = start;
        for (const QString& text : wanted) {
            at = lines.indexOf(text, at);
            if (at < 0) {
                qWarning("not in the log in order: %s", qPrintable(text));
                return false;
            }
            ++at;
        }
        return true;
    }

    // The program, ended through its saves when the test leaves it running: a killed
    // instance would leave its segment behind for good once the test's folders are gone.
    struct Program : QProcess
    {
        Program() { setProcessChannelMode(QProcess::ForwardedOutputChannel); }
        ~Program() override
        {
            if (state() != QProcess::NotRunning) {
                ::kill(pid_t(processId()), SIGTERM);
                waitForFinished(30000);
            }
        }
        // wrapper: a command that runs the program (its arguments before the program's name).
        void start(const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                   const QStringList& wrapper = QStringList())
        {
            setProcessEnvironment(env);
            if (wrapper.isEmpty())
                QProcess::start(QUILLMOOR_PROGRAM, QStringList());
            else
                QProcess::start(wrapper.first(), wrapper.mid(1) << QUILLMOOR_PROGRAM);
        }
    };

    // Waits for the window to show the count'th time since the test began.
    static bool waitForWindow(int count)
    {
        return waitForLog([count] { return logLines().count("Main Window Show") >= count; });
    }

    static bool waitForLog(const std::function<bool()>& done, int timeoutMs = 120000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QTest::qWait(50);
        }
        return true;
    }

    // Runs the program until it ends; the lines it wrote on standard error as its own,
    // after one that says how it ended when that was anything but the failure status 1.
    static QStringList failedStartLines(const QProcessEnvironment& env, const QStringList& wrapper = QStringList())
    {
        Program program;
        program.setProcessChannelMode(QProcess::SeparateChannels);
        program.start(env, wrapper);
        QStringList lines;
        if (!program.waitForFinished(30000) || program.exitStatus() != QProcess::NormalExit
            || program.exitCode() != 1)
            lines << QString("ended with status %1, code %2").arg(program.exitStatus()).arg(program.exitCode());
        return lines + QString::fromLocal8Bit(program.readAllStandardError())
                           .split('\n')
                           .filter(QRegularExpression("^quillmoor: "));
    }

    static bool endsCleanly(QProcess& program, int signalNumber = SIGTERM)
    {
        kill(pid_t(program.processId()), signalNumber);
        const bool ended = program.waitForFinished(60000);
        if (ended && program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0)
            return true;
        qWarning("the program %s (status %d, code %d); the log ends with: %s",
                 ended ? "ended badly" : "did not end", int(program.exitStatus()), program.exitCode(),
                 qPrintable(logLines().mid(logLines().size() - 8).join(" | ")));
        return false;
    }

    // A maker's site that takes connections and never answers: the start-up waits in its
    // request to the site for as long as the site lets it.
    struct SilentSite
    {
        SilentSite()
        {
            listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address = {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof address;
            if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0
                || listen(listener, 8) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
                return;
            port = ntohs(address.sin_port);
        }
        ~SilentSite()
        {
            for (int connection : connections)
                close(connection);
            if (listener >= 0)
                close(listener);
        }
        QString url() const { return QString("http://127.0.0.1:%1").arg(port); }
        // Takes the next connection and keeps it open; false when none comes in time.
        bool waitForConnection(int timeoutMs)
        {
            pollfd waiting = {listener, POLLIN, 0};
            if (port == 0 || poll(&waiting, 1, timeoutMs) != 1)
                return false;
            const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0)
                connections << connection;
            return connection >= 0;
        }

        int listener = -1;
        quint16 port = 0;
        QList<int> connections;
    };

    // The name of the download of the media at url in a cache folder, found without
    // taking this process's own cache folder.
    static QString downloadName(const QUrl& url)
    {
        return "temp_" + QString::fromLatin1(md5(url.toEncoded().toStdString()).c_str()) + ".flv";
    }

    // True when the running instance takes the show request off its segment in time.
    static bool showRequestTaken()
    {
        QSharedMemory segment;
        segment.setNativeKey(AppPaths::listCacheDir() + "/Quillmoor.segment");
        if (!segment.attach()) {
            qWarning("no segment: %s", qPrintable(segment.errorString()));
            return false;
        }
        const qint32* request = static_cast<const qint32*>(segment.constData());
        return waitForLog([request] { return __atomic_load_n(request, __ATOMIC_SEQ_CST) == 0; }, 10000);
    }

    // The shared segments that the processes pids made and that are still there.
    static int segmentsMadeBy(const QList<qint64>& pids)
    {
        int count = 0;
        const QList<QByteArray> lines = TestFiles::read("/proc/sysvipc/shm").split('\n');
        for (const QByteArray& line : lines.mid(1)) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 4 && pids.contains(fields.at(4).toLongLong()))
                ++count;
        }
        return count;
    }

    // An environment like the test's own in which variables lead to folders of their own
    // under folder, as in another session of the same user.
    static QProcessEnvironment otherSession(const QStringList& variables, const QString& folder)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& variable : variables) {
            const QString path = folder + "/" + variable;
            QDir().mkpath(path);
            TestFiles::setMode(path, 0700);
            env.insert(variable, path);
        }
        return env;
    }

    static const QStringList& startUp()
    {
        static const QStringList texts = {"Main Begin", "Main1", "Main2", "Main4", "createManagers()",
                                          "createManagers() End", "Main7", "Main Window Show"};
        return texts;
    }

    static const QStringList& shutDown()
    {
        static const QStringList texts = {"Main8", "Main10", "Main11", "destroyManagers()", "destroyManagers() 2",
                                          "destroyManagers() 5", "destroyManagers() 6", "destroyManagers() 7",
                                          "destroyManagers() End", "Main12", "End Main"};
        return texts;
    }

private slots:
    void initTestCase()
    {
        CurlLoader::globalInit();
        // The user's cache folder serves this test's own data; the program started with
        // other data works in a folder of that list's own in it.
        QVERIFY(!AppPaths::listCacheDir().isEmpty());
    }

    void init()
    {
        QFile::remove(Log::filePath());
        // Nothing of this process keeps the cache folder locked for the program's runs.
        AppPaths::forgetFolders();
    }

    // A second start asks the first to show itself and ends at once; the first answers.
    void secondStartAsksTheFirstToShow()
    {
        Program first;
        first.start();
        QVERIFY(waitForWindow(1));

        Program second;
        second.start();
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(logHasInOrder({"Main Window Show", "Main Begin", "Main Already Exists"}));
        QCOMPARE(logLines().count("Main1"), 1);

        QVERIFY(showRequestTaken());
        QVERIFY(endsCleanly(first));
    }

    // What another user can leave in the shared temporary folder, a session without a
    // runtime folder, a power cut or a killed instance: the private files stay in the
    // user's cache folder, the lock beside the task list, and a second start, from any
    // session, asks the first to show itself and ends, the first being the only one.
    void secondStartFindsTheFirstWhateverWasLeft_data()
    {
        QTest::addColumn<bool>("linkAtOldName");
        QTest::addColumn<QString>("runtime");  // empty: the test's own; "-": none
        QTest::addColumn<QString>("left");     // at the lock's name, or an instance killed
        QTest::addColumn<QStringList>("secondSession");  // what the second start has of its own
        const QStringList none;
        QTest::newRow("a link at the old shared name") << true << QString() << QString() << none;
        QTest::newRow("runtime folder missing") << false << QDir::tempPath() + "/runtime-missing" << QString() << none;
        QTest::newRow("runtime folder missing, can't be made") << false << "/proc/quillmoor-runtime" << QString() << none;
        QTest::newRow("both") << true << "/proc/quillmoor-runtime" << QString() << none;
        QTest::newRow("empty lock file, no runtime folder") << false << "-" << "empty" << none;
        QTest::newRow("garbage lock file, no runtime folder") << false << "-" << "garbage" << none;
        QTest::newRow("second start from another session")
            << false << QString() << QString() << QStringList{"XDG_RUNTIME_DIR", "TMPDIR"};
        QTest::newRow("second start with another runtime folder")
            << false << QString() << QString() << QStringList{"XDG_RUNTIME_DIR"};
        QTest::newRow("a link at the lock's name") << false << QString() << "link" << none;
        QTest::newRow("an instance killed in another session") << false << QString() << "killed" << none;
    }

    void secondStartFindsTheFirstWhateverWasLeft()
    {
        QFETCH(bool, linkAtOldName);
        QFETCH(QString, runtime);
        QFETCH(QString, left);
        QFETCH(QStringList, secondSession);
        QTemporaryDir theirs;
        QVERIFY(TestFiles::setMode(theirs.path(), 0777));
        QTemporaryDir sessions;
        const QString oldName = QDir::tempPath() + "/quillmoor-" + QString::number(geteuid());
        QFile::remove(oldName);
        if (linkAtOldName)
            QVERIFY(QFile::link(theirs.path(), oldName));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (runtime == "-")
            env.remove("XDG_RUNTIME_DIR");
        else if (!runtime.isEmpty())
            env.insert("XDG_RUNTIME_DIR", runtime);
        // The locks in the list's cache folder and beside the task list.
        const QStringList locks{AppPaths::listCacheDir() + "/Quillmoor.lock", AppPaths::appDataDir() + "/Quillmoor.lock"};
        QVERIFY(AppPaths::dataFolder().isOpen());
        for (const QString& lock : locks) {
            QFile::remove(lock);
            if (left == "empty" || left == "garbage") {
                const QByteArray bytes = left == "empty" ? QByteArray() : QByteArray("\x01\xfe\n-17\nnot a host\n");
                QVERIFY(TestFiles::write(lock, bytes));
            } else if (left == "link") {
                QVERIFY(QFile::link(theirs.path() + "/made-through-the-link", lock));
            }
        }
        AppPaths::forgetFolders();
        qint64 killedPid = 0;
        if (left == "killed") {
            Program killed;
            killed.start(otherSession({"XDG_RUNTIME_DIR", "TMPDIR"}, sessions.path() + "/killed"));
            QVERIFY(waitForWindow(1));
            killedPid = killed.processId();
            kill(pid_t(killedPid), SIGKILL);
            QVERIFY(killed.waitForFinished(30000));
        }
        const int windowsBefore = logLines().count("Main Window Show");

        Program first;
        first.start(env);
        QVERIFY(waitForWindow(windowsBefore + 1));
        // Only the running instance's segment is there.
        QCOMPARE(segmentsMadeBy({killedPid, first.processId()}), 1);
        Program second;
        const int mainsBefore = logLines().count("Main1");
        second.start(secondSession.isEmpty() ? env : otherSession(secondSession, sessions.path() + "/second"));
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(logHasInOrder({"Main Window Show", "Main Begin", "Main Already Exists"}));
        QCOMPARE(logLines().count("Main1"), mainsBefore);
        QVERIFY(showRequestTaken());
        QVERIFY(endsCleanly(first));

        for (const QString& lock : locks) {
            QVERIFY(QFileInfo(lock).isFile() && !QFileInfo(lock).isSymLink());
            QCOMPARE(TestFiles::mode(lock), 0600);
        }
        QVERIFY(AppPaths::isPrivateDir(AppPaths::cacheDir()));
        QVERIFY(QDir(theirs.path()).isEmpty());
        QFile::remove(oldName);
    }

    // What a killed instance leaves behind (its segment, its lock) doesn't stop the next.
    void killedInstanceLeavesNothingInTheWay()
    {
        Program killed;
        killed.start();
        QVERIFY(waitForWindow(1));
        kill(pid_t(killed.processId()), SIGKILL);
        QVERIFY(killed.waitForFinished(30000));

        Program next;
        next.start();
        QVERIFY(waitForWindow(2));
        QVERIFY(endsCleanly(next));
        QVERIFY(!logLines().contains("Main Already Exists"));
    }

    // A running instance whose segment can't be reached (its key file removed meanwhile):
    // a later start can do nothing, says so and fails; the first runs on.
    void unreachableInstanceIsSaid()
    {
        Program first;
        first.start();
        QVERIFY(waitForWindow(1));
        QVERIFY(QFile::remove(AppPaths::listCacheDir() + "/Quillmoor.segment"));
        const QStringList ours = failedStartLines(QProcessEnvironment::systemEnvironment());
        QCOMPARE(ours.size(), 1);
        QVERIFY2(ours.first().startsWith("quillmoor: running already, but can't be asked to show itself"),
                 qPrintable(ours.first()));
        QCOMPARE(logLines().count("Main1"), 1);
        QVERIFY(endsCleanly(first));
    }

    // Something that is no file at a lock's name (a folder, a pipe) doesn't keep the
    // program from starting: it is moved aside, whole, and the lock goes in its place.
    void noFileAtTheLocksName_data()
    {
        QTest::addColumn<QString>("left");
        QTest::newRow("a folder") << "folder";
        QTest::newRow("a pipe") << "pipe";
    }

    void noFileAtTheLocksName()
    {
        QFETCH(QString, left);
        const QStringList locks{AppPaths::listCacheDir() + "/Quillmoor.lock", AppPaths::appDataDir() + "/Quillmoor.lock"};
        QVERIFY(AppPaths::dataFolder().isOpen());
        AppPaths::forgetFolders();
        struct Restore {
            QStringList locks;
            ~Restore()
            {
                for (const QString& lock : locks) {
                    for (const QString& path : {lock, lock + ".aside"}) {
                        QDir(path).removeRecursively();
                        QFile::remove(path);
                    }
                }
            }
        } restore{locks};
        for (const QString& lock : locks) {
            QFile::remove(lock);
            if (left == "folder")
                QVERIFY(QDir().mkpath(lock + "/kept"));
            else
                QCOMPARE(mkfifo(QFile::encodeName(lock).constData(), 0600), 0);
        }
        Program program;
        program.start();
        QVERIFY(waitForWindow(1));
        QVERIFY(endsCleanly(program));
        for (const QString& lock : locks) {
            QVERIFY(QFileInfo(lock).isFile() && !QFileInfo(lock).isSymLink());
            struct stat aside;
            QCOMPARE(lstat(QFile::encodeName(lock + ".aside").constData(), &aside), 0);
            QVERIFY(left == "folder" ? QFileInfo(lock + ".aside/kept").isDir() : S_ISFIFO(aside.st_mode));
        }
    }

    // A home folder that can't be written (no data folder can be made): the program runs,
    // its lock in the private folder of the cache, where a second start finds it.
    void noDataFolderStillRuns()
    {
        QTemporaryDir scratch;
        const QString closed = TestFiles::readOnlyFolder(scratch.path());
        if (closed.isEmpty())
            QSKIP("every folder can be written here");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", closed + "/data");
        const QString keyFile = TestFiles::listCacheOf(closed + "/data/Quillmoor") + "/Quillmoor.segment";
        QFile::remove(keyFile);

        Program first;
        first.start(env);
        // No log without a data folder: the segment's key file shows the start came so far.
        QVERIFY(waitForLog([&first, &keyFile] {
            return QFileInfo::exists(keyFile) || first.state() == QProcess::NotRunning;
        }));
        QVERIFY2(first.state() != QProcess::NotRunning, qPrintable(first.readAllStandardError()));
        QVERIFY(QFileInfo(QFileInfo(keyFile).path() + "/Quillmoor.lock").isFile());
        Program second;
        second.start(env);
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(first.state() != QProcess::NotRunning);
        QVERIFY(endsCleanly(first));
    }

    // A lock of another user's that a process of theirs holds (a run as root with our home
    // folder): the start says so and ends, and the lock stays where it is.
    void heldLockOfAnotherUserEndsTheStart()
    {
        if (QProcess::execute("setpriv", {"--bounding-set", "-dac_override", "--", "true"}) != 0)
            QSKIP("can't run the program without its rights over other users' files here");
        const uid_t nobody = 65534;
        const QString lock = TestFiles::foreignLock(AppPaths::appDataDir(), nobody);
        if (lock.isEmpty())
            QSKIP("can't give a file to another user here");
        QProcess holder;
        holder.start("flock", {"--exclusive", lock, "sleep", "600"});
        QVERIFY(holder.waitForStarted());
        QVERIFY(waitForLog([&lock] { return TestFiles::read("/proc/locks").contains(
                                         ":" + QByteArray::number(TestFiles::inode(lock)) + " "); }, 10000));
        // Run as an ordinary user would be, without root's ways past permissions.
        const QStringList ordinary{"setpriv", "--bounding-set",
                                   "-dac_override,-dac_read_search,-fowner,-ipc_owner,-sys_admin", "--"};
        const QStringList ours = failedStartLines(QProcessEnvironment::systemEnvironment(), ordinary);
        holder.kill();
        holder.waitForFinished();
        QCOMPARE(ours.size(), 1);
        QVERIFY2(ours.first().startsWith("quillmoor: can't take the instance lock: " + lock), qPrintable(ours.first()));
        QVERIFY2(ours.first().contains("held by a process"), qPrintable(ours.first()));
        QCOMPARE(QFileInfo(lock).ownerId(), uint(nobody));
        QVERIFY(!QFileInfo::exists(lock + ".foreign"));
        QVERIFY(!logLines().contains("Main1"));
        QFile::remove(lock);
    }

    // With the cache folder a link of the user's to a folder others can read, the private
    // files go to a stand-in beside it, the same one at every start: a failed task's
    // download kept by one run is there for the next.
    void standInIsTheSameAtEveryStart()
    {
        const QString cache = AppPaths::cacheDir();
        const QString parent = QFileInfo(cache).path();
        QTemporaryDir theirs;
        QVERIFY(TestFiles::setMode(theirs.path(), 0755));
        QDir(cache).removeRecursively();
        QFile::remove(cache);
        QVERIFY(QFile::link(theirs.path(), cache));
        struct Restore {
            QString cache;
            ~Restore()
            {
                QFile::remove(TaskManager::filePath());
                QFile::remove(cache);
                for (const QString& name : QDir(QFileInfo(cache).path()).entryList({"Quillmoor-*"}, QDir::Dirs))
                    QDir(QFileInfo(cache).path() + "/" + name).removeRecursively();
            }
        } restore{cache};
        QSharedPointer<Task> failed = TaskFixtures::task("kept", Task::Failed);
        FormatInfo format = failed->formatInfo();
        format.url = QUrl("http://127.0.0.1:9/kept.flv");
        failed.reset(new Task(format, "kept", "/music", Task::Normal));
        failed->setState(Task::Failed);
        QVERIFY(TaskFixtures::write({failed}));

        auto standIns = [&parent] { return QDir(parent).entryList({"Quillmoor-*"}, QDir::Dirs | QDir::NoDotAndDotDot); };
        Program first;
        first.start();
        QVERIFY(waitForWindow(1));
        QVERIFY(endsCleanly(first));
        const QStringList made = standIns();
        QCOMPARE(made.size(), 1);
        // What the first run kept of the task's download. (The name is asked after the
        // folders were counted: asking makes this process's own private folder.)
        const QString download = downloadName(format.url);
        QVERIFY(TestFiles::write(parent + "/" + made.first() + "/" + download, "kept bytes"));

        Program second;
        second.start();
        QVERIFY(waitForWindow(2));
        QVERIFY(endsCleanly(second));
        QCOMPARE(standIns(), made);
        QCOMPARE(TestFiles::read(parent + "/" + made.first() + "/" + download), QByteArray("kept bytes"));
        QVERIFY(QDir(theirs.path()).isEmpty());
    }

    // Two lists, one user's cache folder: each run works in a cache folder of its own
    // list, so neither's start-up clean-up ever sees the other's downloads, whether the
    // other runs meanwhile or was killed in the middle of a download.
    void twoListsNeverShareACache()
    {
        QTemporaryDir otherData;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", otherData.path());
        const QString otherLog = otherData.path() + "/Quillmoor/log.txt";
        const QString otherCache = TestFiles::listCacheOf(otherData.path() + "/Quillmoor");
        // A task of the other list, waiting, with the download a killed run of it left.
        QSharedPointer<Task> waiting = TaskFixtures::task("other", Task::Waiting);
        FormatInfo format = waiting->formatInfo();
        format.url = QUrl("http://127.0.0.1:9/other.flv");
        waiting->setFormatInfo(format);
        QVERIFY(TestFiles::write(otherData.path() + "/Quillmoor/tasks.dat", TaskFixtures::record(*waiting)));
        const QString otherDownload = otherCache + "/" + downloadName(format.url);
        QVERIFY(QDir().mkpath(otherCache) && TestFiles::setMode(otherCache, 0700));
        QVERIFY(TestFiles::write(otherDownload, "other's partial download"));
        // And one this list's run has under way, which no task of the other knows.
        const QString ours = AppPaths::listCacheDir() + "/temp_" + QString(32, 'a') + ".flv";

        Program first;
        first.start();
        QVERIFY(waitForWindow(1));
        QVERIFY(TestFiles::write(ours, "under way"));
        Program other;
        other.start(env);
        QVERIFY(waitForLog([&otherLog] { return TestFiles::read(otherLog).contains("Main Window Show"); }));
        QCOMPARE(TestFiles::read(ours), QByteArray("under way"));
        QCOMPARE(TestFiles::read(otherDownload), QByteArray("other's partial download"));
        QVERIFY(endsCleanly(other));
        QVERIFY(endsCleanly(first));

        // This list's next start clears what it left; the other's download stays for it.
        Program again;
        again.start();
        QVERIFY(waitForWindow(2));
        QVERIFY(endsCleanly(again));
        QVERIFY(!QFileInfo::exists(ours));
        QCOMPARE(TestFiles::read(otherDownload), QByteArray("other's partial download"));
        QCOMPARE(TestFiles::read(otherCache + "/data-folder"), QFile::encodeName(otherData.path() + "/Quillmoor") + "\n");
    }

    // A data folder that can't be reached at the start (a link to a disk not mounted yet):
    // the run says so and goes on without a list; its list, its settings and the waiting
    // task's download are left as they are, also once the disk is there and the run ends.
    // A start after the disk came finds the running one.
    void unreachedDataFolderIsNeverWritten()
    {
        QTemporaryDir scratch;
        const QString home = scratch.path() + "/data";
        const QString data = home + "/Quillmoor";
        const QString disk = scratch.path() + "/disk";
        QVERIFY(QDir().mkpath(home) && QDir().mkpath(disk + "/Quillmoor"));
        QVERIFY(QFile::link(disk + "/Quillmoor", data));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", home);
        QSharedPointer<Task> waiting = TaskFixtures::task("kept", Task::Waiting);
        FormatInfo format = waiting->formatInfo();
        format.url = QUrl("http://127.0.0.1:9/kept.flv");
        waiting->setFormatInfo(format);
        const QByteArray list = TaskFixtures::record(*waiting);
        const QByteArray settings = "not touched";
        QVERIFY(TestFiles::write(data + "/tasks.dat", list));
        QVERIFY(TestFiles::write(data + "/config.cfg", settings));
        const QString cache = TestFiles::listCacheOf(data);
        const QString download = cache + "/" + downloadName(format.url);
        QVERIFY(QDir().mkpath(cache) && TestFiles::setMode(cache, 0700));
        QVERIFY(TestFiles::write(download, "partial"));
        // The disk goes.
        QVERIFY(QDir().rename(disk, disk + ".away"));

        Program first;
        first.setProcessChannelMode(QProcess::SeparateChannels);
        first.start(env);
        const QString keyFile = cache + "/Quillmoor.segment";
        QVERIFY(waitForLog([&first, &keyFile] {
            return QFileInfo::exists(keyFile) || first.state() == QProcess::NotRunning;
        }));
        const QString wanted = "quillmoor: can't reach the data folder " + data;
        QString said;
        waitForLog([&] {
            said += QString::fromLocal8Bit(first.readAllStandardError());
            return said.contains(wanted) || first.state() == QProcess::NotRunning;
        }, 30000);
        QVERIFY2(said.contains(wanted), qPrintable(said));
        QVERIFY(first.state() != QProcess::NotRunning);
        // The disk comes; a second start finds the first.
        QVERIFY(QDir().rename(disk + ".away", disk));
        Program second;
        second.start(env);
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(TestFiles::read(data + "/log.txt").contains("Main Already Exists"));
        QVERIFY(endsCleanly(first));

        QCOMPARE(TestFiles::read(data + "/tasks.dat"), list);
        QCOMPARE(TestFiles::read(data + "/config.cfg"), settings);
        QCOMPARE(TestFiles::read(download), QByteArray("partial"));
        QVERIFY(!QFileInfo::exists(data + "/tasks.dat.bad"));
    }

    // SIGTERM ends the program through the saves: the settings and the task list are
    // written, and a task stopped in its conversion is waiting at the next start.
    void terminationSavesAndKeepsTheTaskWaiting()
    {
        LocalNginx web;
        QVERIFY(web.start());
        // Long enough that its conversion is still under way when the program is told
        // to end, with its index first so that the preview of its start can be probed,
        // and a small still picture and MPEG audio (far quicker to encode than AAC) to
        // keep it quick to make.
        QVERIFY(MediaFixtures::ffmpeg({"-f", "lavfi", "-i", "color=c=gray:s=64x48:r=1:d=900", "-f", "lavfi", "-i",
                                       "sine=frequency=440:duration=900", "-c:v", "libx264", "-c:a", "mp2",
                                       "-b:a", "128k", "-movflags", "+faststart", "-shortest",
                                       web.root() + "/long.mp4"}));
        QVERIFY(TestFiles::write(web.root() + "/page.html", TestPages::withVideo("Long tone", web.url("/long.mp4"))));
        QTemporaryDir out;
        QVERIFY(out.isValid());

        Parser::ParseResult result = Parser::ConnectionError;
        const SmartParser parser = ParsersFactory::createParser(web.url("/page.html"), &result);
        QCOMPARE(result, Parser::Success);
        TaskManager::create();
        TaskManager::instance()->addTask(parser->formats.first(), "tone", out.path(), Task::High);
        TaskManager::destroy();
        // The program's run takes the cache folder.
        AppPaths::forgetFolders();
        const QDateTime old = QDateTime::currentDateTime().addDays(-2);
        QFile list(TaskManager::filePath());
        QVERIFY(list.open(QIODevice::ReadWrite) && list.setFileTime(old, QFileDevice::FileModificationTime));
        list.close();
        QFile::remove(AppPaths::appDataDir() + "/config.cfg");

        Program program;
        program.start();
        QVERIFY(waitForWindow(1));
        QVERIFY(waitForLog([] { return logLines().contains("FFMpegConvert::convert Start"); }));
        QVERIFY(endsCleanly(program));

        QVERIFY(logHasInOrder(startUp()));
        QVERIFY(logHasInOrder(shutDown(), logLines().indexOf("FFMpegConvert::convert Start")));
        QVERIFY(!logLines().contains("FFMpegConvert::convert End Ok"));
        QVERIFY(QFileInfo(TaskManager::filePath()).lastModified() > old);
        QVERIFY(QFileInfo::exists(AppPaths::appDataDir() + "/config.cfg"));
        QVERIFY(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());

        // Stored as waiting, not as running or failed.
        QDataStream stored(TestFiles::read(TaskManager::filePath()));
        stored.setVersion(QDataStream::Qt_4_6);
        qint32 magic = 0;
        QString name;
        qint32 quality = 0;
        QString dir;
        qint32 attempts = 0;
        qint32 state = -1;
        stored >> magic >> name >> quality >> dir >> attempts >> state;
        QCOMPARE(name, QString("tone"));
        QCOMPARE(state, qint32(Task::Waiting));

        TaskManager::create();
        const QList<QSharedPointer<Task> > tasks = TaskManager::instance()->tasks(-1);
        QCOMPARE(tasks.size(), 1);
        QCOMPARE(tasks.first()->lockedState(), int(Task::Waiting));
        TaskManager::destroy();
    }

    // A request to end the program at any step of its start-up ends it without showing a
    // window; once the managers exist, through the saves. The site holds the start-up in
    // its request for as long as the test likes.
    void terminationDuringStartUp_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<int>("signalNumber");
        // Before the managers: the program ends at once, or, when the request comes as
        // the settings are made, through the saves.
        QTest::newRow("first statement") << "Main Begin" << SIGTERM;
        // The settings' request to the site on a first start, and the version check.
        QTest::newRow("first-run request") << "install" << SIGINT;
        QTest::newRow("version check") << "version" << SIGTERM;
    }

    void terminationDuringStartUp()
    {
        QFETCH(QString, stage);
        QFETCH(int, signalNumber);
        const QString settings = AppPaths::appDataDir() + "/config.cfg";
        QFile::remove(settings);
        if (stage == "version") {
            // Settings of an earlier run: the version check is the first request.
            Config::create();
            Config::instance()->save();
            Config::destroy();
            QVERIFY(QFileInfo::exists(settings));
        }
        SilentSite site;
        QVERIFY(site.port != 0);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUILLMOOR_SITE_URL", site.url());

        Program program;
        program.start(env);
        if (stage == "Main Begin")
            QVERIFY(waitForLog([] { return logLines().contains("Main Begin"); }));
        else
            QVERIFY(site.waitForConnection(60000));
        QVERIFY(endsCleanly(program, signalNumber));

        const QStringList lines = logLines().filter(QRegularExpression("."));
        QVERIFY2(!lines.contains("Main Window Show") && !lines.contains("Main Update Version"),
                 qPrintable(lines.join(" | ")));
        QCOMPARE(lines.last(), QString("End Main"));
        if (lines.contains("createManagers()")) {
            QVERIFY(logHasInOrder(QStringList{"createManagers() End"} + shutDown()));
            QVERIFY(QFileInfo::exists(settings));
        }
        if (stage != "Main Begin")
            QVERIFY(lines.contains("createManagers()"));
    }

    // Without a sound device the start-up fails cleanly: one line on standard error, a
    // non-zero exit status, and the failure in the log.
    void audioFailureEndsTheProgram()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SDL_AUDIODRIVER", "no-such-driver");
        QCOMPARE(failedStartLines(env), QStringList{"quillmoor: Could not initialize SDL"});
        const QByteArray log = TestFiles::read(Log::filePath());
        QVERIFY(log.contains("ERROR" + QByteArray(10, '\n')
                             + " \r\n Exception Begin \r\n  destroyManagers()  \r\n  destroyManagers() 2 "
                               "\r\n  destroyManagers() 5 \r\n  destroyManagers() 6 \r\n  destroyManagers() 7 "
                               "\r\n  destroyManagers() End \r\n Exception End \r\n End Main "));
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
