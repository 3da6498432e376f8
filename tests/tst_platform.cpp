#include "platform/apppaths.h"
#include "platform/instancelock.h"
#include "tests/support/desktoprecorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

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
};

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
