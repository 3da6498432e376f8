#include "engine/log.h"
#include "platform/apppaths.h"

#include "tests/support/plantednames.h"
#include "tests/support/testfiles.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

class TestLog : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Tests remove the data folder: each begins as a new run.
        AppPaths::forgetFolders();
        QVERIFY(AppPaths::dataFolder().isOpen());
        for (const QString& path : {Log::filePath(), Log::filePath() + ".bad"}) {
            QFile::remove(path);
            QDir(path).removeRecursively();
        }
    }

    void statementBytes_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("no insertion") << 0 << QByteArray("\r\n ");
        QTest::newRow("text") << 1 << QByteArray("\r\n Main Begin ");
        QTest::newRow("text then number") << 2 << QByteArray("\r\n quality:  2 ");
        QTest::newRow("empty text") << 3 << QByteArray("\r\n  ");
        QTest::newRow("negative and zero") << 4 << QByteArray("\r\n -1 0 ");
        QTest::newRow("two statements") << 5 << QByteArray("\r\n A \r\n B ");
        QTest::newRow("64-bit size") << 6 << QByteArray("\r\n 3000000000 ");
    }

    void statementBytes()
    {
        QFETCH(int, which);
        QFETCH(QByteArray, expected);
        switch (which) {
        case 0: { Log(); break; }
        case 1: Log() << "Main Begin"; break;
        case 2: Log() << "quality: " << 2; break;
        case 3: Log() << QString(); break;
        case 4: Log() << -1 << 0; break;
        case 5: Log() << "A"; Log() << QString("B"); break;
        case 6: Log() << qint64(3000000000LL); break;
        }
        QCOMPARE(TestFiles::read(Log::filePath()), expected);
    }

    // The run's data folder removed: the log goes nowhere, and no folder appears in its
    // place; the next run makes the folder anew.
    void missingFolderLeavesNoTrace()
    {
        QDir(AppPaths::appDataDir()).removeRecursively();
        Log() << "lost";
        QVERIFY(!QFileInfo::exists(AppPaths::appDataDir()));
        AppPaths::forgetFolders();
        QVERIFY(AppPaths::dataFolder().isOpen());
        Log() << "kept";
        QCOMPARE(TestFiles::read(Log::filePath()), QByteArray("\r\n kept "));
        QCOMPARE(TestFiles::mode(Log::filePath()), 0600);
    }

    // ... and closed to others when it was open to them.
    void existingFileIsAppendedTo()
    {
        QVERIFY(TestFiles::write(Log::filePath(), "old content"));
        QVERIFY(TestFiles::setMode(Log::filePath(), 0644));
        Log() << "new";
        QCOMPARE(TestFiles::read(Log::filePath()), QByteArray("old content\r\n new "));
        QCOMPARE(TestFiles::mode(Log::filePath()), 0600);
    }

    // A link or anything else that is no file at the log's name is moved aside, never
    // followed: what a link leads to keeps its bytes and its mode, and the log goes to a
    // fresh file of its own.
    void logNameThatIsNoFileIsMovedAside_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("userFile");
        QTest::newRow("a link to a file of the user's") << "link" << true;
        QTest::newRow("a link to nowhere") << "link" << false;
        QTest::newRow("a folder") << "folder" << false;
        QTest::newRow("a pipe") << "pipe" << false;
        // What the log holds (addresses, file names) is for this user alone.
        QTest::newRow("a file of another user's") << "theirs" << false;
    }

    void logNameThatIsNoFileIsMovedAside()
    {
        QFETCH(QString, kind);
        QFETCH(bool, userFile);
        const QString log = Log::filePath();
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath("notes.txt");
        const QByteArray users = "the user's notes";
        if (userFile)
            QVERIFY(PlantedNames::userFile(target, users));
        if (kind == "theirs") {
            if (!PlantedNames::theirs(log, "theirs"))
                QSKIP("can't give a file to another user here");
        } else {
            QVERIFY(PlantedNames::plant(log, kind, target));
        }

        Log() << "new";

        QCOMPARE(TestFiles::read(log), QByteArray("\r\n new "));
        QVERIFY(!QFileInfo(log).isSymLink());
        QCOMPARE(TestFiles::mode(log), 0600);
        QVERIFY(PlantedNames::isPlanted(log + ".bad", kind, target));
        QCOMPARE(TestFiles::read(target), userFile ? users : QByteArray());
        QCOMPARE(TestFiles::mode(target), userFile ? 0644 : -1);
    }

    // Statements of many threads at once: every line arrives whole.
    void concurrentStatementsStayWhole()
    {
        const int threads = 8, perThread = 200;
        QList<QThread*> workers;
        for (int t = 0; t < threads; ++t) {
            workers << QThread::create([t] {
                for (int i = 0; i < perThread; ++i)
                    Log() << "thread" << t << "line" << i << "end";
            });
            workers.last()->start();
        }
        for (QThread* w : workers) {
            QVERIFY(w->wait(30000));
            delete w;
        }
        const QList<QByteArray> lines = TestFiles::read(Log::filePath()).split('\n');
        QCOMPARE(lines.size(), threads * perThread + 1);
        QRegularExpression whole("^ thread \\d+ line \\d+ end \\r?$");
        for (int i = 1; i < lines.size(); ++i)
            QVERIFY2(whole.match(QString::fromLatin1(lines[i])).hasMatch(), lines[i].constData());
    }
};

QTEST_GUILESS_MAIN(TestLog)
#include "tst_log.moc"
