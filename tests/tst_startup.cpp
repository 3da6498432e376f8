#include "engine/log.h"
#include "tests/support/testfiles.h"

#include <QProcess>
#include <QtTest>

// The program itself, started as a user would.
class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    // Without a sound device the start-up fails cleanly: one line on standard error, a
    // non-zero exit status, and the failure in the log.
    void audioFailureEndsTheProgram()
    {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SDL_AUDIODRIVER", "no-such-driver");
        program.setProcessEnvironment(env);
        program.start(QUILLMOOR_PROGRAM, QStringList());
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        const QStringList ours = QString::fromLocal8Bit(program.readAllStandardError())
                                     .split('\n')
                                     .filter(QRegularExpression("^quillmoor: "));
        QCOMPARE(ours, QStringList{"quillmoor: Could not initialize SDL"});
        const QByteArray log = TestFiles::read(Log::filePath());
        QVERIFY(log.contains("ERROR" + QByteArray(10, '\n')
                             + " \r\n Exception Begin \r\n  destroyManagers()  \r\n  destroyManagers() 2 "
                               "\r\n  destroyManagers() 5 \r\n  destroyManagers() 6 \r\n  destroyManagers() 7 "
                               "\r\n  destroyManagers() End \r\n Exception End \r\n End Main "));
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
