#include "engine/log.h"
#include "platform/apppaths.h"

#include "tests/support/testfiles.h"
#include <QDir>
#include <QFile>
#include <QThread>
#include <QtTest>

class TestLog : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(AppPaths::ensureAppDataDir());
        QFile::remove(Log::filePath());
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

    void missingFolderLeavesNoTrace()
    {
        QDir(AppPaths::appDataDir()).removeRecursively();
        Log() << "lost";
        QVERIFY(!QFile::exists(Log::filePath()));
        QVERIFY(AppPaths::ensureAppDataDir());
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
