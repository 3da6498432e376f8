#include "engine/workingfile.h"
#include "platform/apppaths.h"
#include "tests/support/ordinaryrights.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/wait.h>
#include <unistd.h>

class TestWorkingFile : public QObject
{
    Q_OBJECT

    static QStringList notes()
    {
        return QDir(AppPaths::privateTempDir()).entryList({"part_*.note"}, QDir::Files | QDir::System);
    }

    // What a conversion into target that was killed while it wrote leaves: its working
    // file, with bytes, and the note of it.
    static bool leaveKilled(const QString& target)
    {
        const pid_t child = fork();
        if (child < 0)
            return false;
        if (child == 0) {
            WorkingFile part(target);
            const bool written = TestFiles::write(part.path(), "half a song");
            _exit(written ? 0 : 1);
        }
        int status = 0;
        return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private slots:
    void initTestCase() { QVERIFY(AppPaths::ensureAppDataDir()); }

    void cleanup()
    {
        for (const QString& note : notes())
            QFile::remove(AppPaths::privateTempDir() + "/" + note);
    }

    // A working file that can't be removed, its folder made read-only, keeps its note:
    // the next try, once the folder can be written again, still knows the file for its
    // own and removes it, and only then the note.
    void noteStaysWhileTheFileCantGo_data()
    {
        QTest::addColumn<QString>("removal");
        QTest::newRow("the conversion's own, as it ends") << "own";
        QTest::newRow("a killed conversion's, by the next conversion") << "next conversion";
        QTest::newRow("a killed conversion's, by its task's removal") << "task removed";
        QTest::newRow("a killed conversion's, by the start-up clean-up") << "start-up";
    }

    void noteStaysWhileTheFileCantGo()
    {
        QFETCH(QString, removal);
        QTemporaryDir out;
        const QString target = out.filePath("Song.mp3");
        const QString part = target + ".part";
        std::unique_ptr<WorkingFile> own;
        if (removal == "own") {
            own.reset(new WorkingFile(target));
            QCOMPARE(own->path(), part);
            QVERIFY(TestFiles::write(part, "half a song"));
        } else {
            QVERIFY(leaveKilled(target));
        }
        QVERIFY(QFile::exists(part));
        QCOMPARE(notes().size(), 1);

        QVERIFY(TestFiles::setMode(out.path(), 0555));
        {
            OrdinaryRights asAUser;
            if (QFile::remove(part))
                QSKIP("this user removes files from a read-only folder all the same");
            if (removal == "own")
                own.reset();
            else if (removal == "next conversion")
                QVERIFY(WorkingFile(target).path().isEmpty());
            else if (removal == "task removed")
                WorkingFile::removeLeftOver(target);
            else
                WorkingFile::removeLeftOversExcept({});
        }
        QVERIFY(TestFiles::setMode(out.path(), 0755));
        QCOMPARE(TestFiles::read(part), QByteArray("half a song"));
        QCOMPARE(notes().size(), 1);

        WorkingFile::removeLeftOver(target);
        QVERIFY(!QFile::exists(part));
        QCOMPARE(notes(), QStringList());
        QVERIFY(QDir(out.path()).isEmpty());
    }

    // The start-up clean-up looks at the program's own note names only: the folder may be
    // a link of the user's to a folder of theirs.
    void onlyNotesGoAtStartUp()
    {
        const QString theirs = AppPaths::tempFile("part_holiday.note");
        const QString stray = AppPaths::tempFile("part_" + QString(32, 'a') + ".note");
        QVERIFY(TestFiles::write(theirs, "the user's"));
        QVERIFY(TestFiles::write(stray, "nothing a conversion wrote"));

        WorkingFile::removeLeftOversExcept({});

        QCOMPARE(TestFiles::read(theirs), QByteArray("the user's"));
        QVERIFY(!QFile::exists(stray));
        QVERIFY(QFile::remove(theirs));
    }
};

QTEST_GUILESS_MAIN(TestWorkingFile)
#include "tst_workingfile.moc"
