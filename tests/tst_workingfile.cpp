#include "engine/log.h"
#include "engine/workingfile.h"
#include "platform/apppaths.h"
#include "tests/support/cachedisk.h"
#include "tests/support/ordinaryrights.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

class TestWorkingFile : public QObject
{
    Q_OBJECT

    // The notes in the cache folder, whole or on their way.
    static QStringList notes()
    {
        return QDir(AppPaths::cacheFolder().path())
            .entryList({"part_*.note", ".part_*.note.new-*"}, QDir::Files | QDir::Hidden | QDir::System);
    }

    // Claims a working file for target, in its folder as a conversion opens it.
    static WorkingFile* claim(const QString& target)
    {
        return new WorkingFile(FolderHandle::open(QFileInfo(target).path()), target);
    }

    // What a conversion into target that was killed while it wrote leaves: its working
    // file, with bytes, and the note of it.
    static bool leaveKilled(const QString& target)
    {
        const pid_t child = fork();
        if (child < 0)
            return false;
        if (child == 0) {
            std::unique_ptr<WorkingFile> part(claim(target));
            const bool written = part->descriptor() >= 0 && ::write(part->descriptor(), "half a song", 11) == 11;
            _exit(written ? 0 : 1);
        }
        int status = 0;
        return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private slots:
    void initTestCase() { QVERIFY(AppPaths::dataFolder().isOpen()); }

    void cleanup()
    {
        for (const QString& note : notes())
            QFile::remove(AppPaths::tempFile(note));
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
            own.reset(claim(target));
            QCOMPARE(own->path(), part);
            QCOMPARE(::write(own->descriptor(), "half a song", 11), ssize_t(11));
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
                QCOMPARE(std::unique_ptr<WorkingFile>(claim(target))->descriptor(), -1);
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
    // a link of the user's to a folder of theirs. A note a killed run was still writing
    // (under a hidden name of its own until it is whole) had noted nothing yet: it goes.
    void onlyNotesGoAtStartUp()
    {
        const QString theirs = AppPaths::tempFile("part_holiday.note");
        const QString theirsNew = AppPaths::tempFile(".part_holiday.note.new-x1");
        const QString stray = AppPaths::tempFile("part_" + QString(32, 'a') + ".note");
        const QString unfinished = AppPaths::tempFile(".part_" + QString(32, 'b') + ".note.new-k3x9");
        QVERIFY(TestFiles::write(theirs, "the user's"));
        QVERIFY(TestFiles::write(theirsNew, "the user's too"));
        QVERIFY(TestFiles::write(stray, "nothing a conversion wrote"));
        QVERIFY(TestFiles::write(unfinished, "12,3:45"));

        WorkingFile::removeLeftOversExcept({});

        QCOMPARE(TestFiles::read(theirs), QByteArray("the user's"));
        QCOMPARE(TestFiles::read(theirsNew), QByteArray("the user's too"));
        QVERIFY(!QFile::exists(stray));
        QVERIFY(!QFile::exists(unfinished));
        QVERIFY(QFile::remove(theirs));
        QVERIFY(QFile::remove(theirsNew));
    }

    // A working file counts only once its note is written whole and on the disk: on a
    // full cache disk none is had, the file made goes at once, and no note is left that
    // could not tell it (which the next start would drop, and the file with it stay for
    // good).
    void noWorkingFileWithoutItsNote()
    {
        CacheDisk disk("1m");
        if (!disk.isMounted())
            QSKIP("can't mount a small disk for the cache here");
        QVERIFY(disk.fill());
        QTemporaryDir out;
        const QString target = out.filePath("Song.mp3");
        // Not even for a moment does a name appear beside the target that no note names
        // (a kill then would leave it for good), where the file system makes files
        // without names.
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        QVERIFY(inotify_add_watch(watch, QFile::encodeName(out.path()).constData(), IN_CREATE | IN_MOVED_TO) >= 0);
        const int probe = FolderHandle::open(out.path()).createNameless();
        const bool nameless = probe >= 0;
        if (nameless)
            ::close(probe);
        {
            const std::unique_ptr<WorkingFile> part(claim(target));
            QCOMPARE(part->descriptor(), -1);
            QCOMPARE(part->path(), QString());
            QVERIFY(QDir(out.path()).isEmpty());
        }
        char events[4096];
        const ssize_t seen = read(watch, events, sizeof events);
        ::close(watch);
        if (nameless)
            QVERIFY2(seen < 0 && errno == EAGAIN, "a name appeared beside the target");
        QVERIFY(QDir(out.path()).isEmpty());
        QCOMPARE(notes(), QStringList());
        QVERIFY(TestFiles::read(Log::filePath())
                    .contains("ERROR: Could not write file: " + QFile::encodeName(target) + " - can't note the working file "
                              + QFile::encodeName(target + ".part") + ": No space left on device"));
    }

    // The file is removed only while its name still is the file made: something put in its
    // place (the target's folder may be one others write in) is no file of the program's,
    // and stays; the note goes, as it names nothing there any more.
    void onlyItsOwnFileIsRemoved()
    {
        QTemporaryDir out;
        const QString target = out.filePath("Song.mp3");
        const QString part = target + ".part";
        const QString elsewhere = out.filePath("theirs");
        QVERIFY(TestFiles::write(elsewhere, "theirs"));
        {
            const std::unique_ptr<WorkingFile> own(claim(target));
            QCOMPARE(own->path(), part);
            QVERIFY(QFile::remove(part));
            QVERIFY(QFile::link(elsewhere, part));
        }
        QCOMPARE(QFileInfo(part).symLinkTarget(), elsewhere);
        QCOMPARE(TestFiles::read(elsewhere), QByteArray("theirs"));
        QCOMPARE(notes(), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestWorkingFile)
#include "tst_workingfile.moc"
