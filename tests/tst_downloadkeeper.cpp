/*
 * Tests when the download keeper lets a cache file and its version note be deleted. It also checks
 * moving a held download to a fresh name, starting a download again, and which file names the
 * keeper counts as its own. Each test writes real files in the cache folder. It then drives the
 * keeper through holds, releases, transfers and the list's per-task uses, and checks what is left
 * on disk. Several rows put symbolic links at the keeper's names, or move the whole folder away
 * behind a link, to check that files outside it keep their bytes. The keeper is reached only
 * through static calls, so the tests give back the holds and transfers they take before the next
 * row.
 */
#include "engine/downloadkeeper.h"
#include "platform/apppaths.h"
#include "tests/support/movedfolder.h"
#include "tests/support/testfiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <unistd.h>

class TestDownloadKeeper : public QObject
{
    Q_OBJECT

    // Stand for two tasks of the list.
    const int task = 0;
    // Only the addresses of these two members reach the keeper as task keys, so they count as two
    // tasks although both hold zero.
    const int otherTask = 0;

    // Asks the keeper for the cache path of a made-up address, so a test works on the very name
    // the keeper would use for that download.
    static QString download(const QString& name) { return DownloadKeeper::pathFor(QUrl("http://media.example/" + name)); }

    // The cache folder's handle opens names relative to itself, so it is given the bare file name.
    static QString nameOf(const QString& path) { return QFileInfo(path).fileName(); }

    // Anything at path, a link itself included.
    static bool exists(const QString& path) { return QFileInfo::exists(path) || QFileInfo(path).isSymLink(); }

private slots:
    // Every test below works in the cache folder, so the run stops at once if it could not be
    // opened.
    void initTestCase() { QVERIFY(AppPaths::cacheFolder().isOpen()); }

    // One download with its note, through a sequence of uses: whether it is still there at
    // the end.
    void whenADownloadGoes_data()
    {
        // Space-separated step words, run in order by whenADownloadGoes.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<bool>("stays");
        QTest::newRow("let go") << "hold release" << false;
        QTest::newRow("let go for a later run") << "hold keep" << true;
        QTest::newRow("one of two holds let go") << "hold hold release" << true;
        // Release asks for deletion, but the keep that ends the last hold wins and the file stays;
        // the next row swaps the two and the file goes.
        QTest::newRow("the last hold decides") << "hold hold release keep" << true;
        QTest::newRow("both holds let go") << "hold hold keep release" << false;
        // A release during a transfer leaves the file; the next row shows it goes once the
        // transfer ends.
        QTest::newRow("let go while written") << "hold begin release" << true;
        QTest::newRow("the transfer ends") << "hold begin release end" << false;
        QTest::newRow("the list may use it") << "list hold release" << true;
        QTest::newRow("the list drops it") << "list hold release unlist" << false;
        QTest::newRow("the list drops it while held") << "list hold unlist" << true;
        QTest::newRow("then let go") << "list hold unlist release" << false;
        QTest::newRow("then let go for a later run") << "list hold unlist keep" << true;
        QTest::newRow("the list drops one nobody held") << "list unlist" << false;
        QTest::newRow("the list ends with the program") << "list hold release close" << true;
        // taskhold ties the hold to task; with task listed, even with no paths of its own, the
        // file outlives the release.
        QTest::newRow("held by a task of the list") << "task taskhold release" << true;
        QTest::newRow("the list drops the task") << "task taskhold release unlist" << false;
        // A task the list never named keeps nothing after its release.
        QTest::newRow("held by a task not listed") << "taskhold release" << false;
    }

    void whenADownloadGoes()
    {
        QFETCH(QString, steps);
        const QString path = download("song");
        const QString note = DownloadKeeper::versionFileFor(path);
        QVERIFY(TestFiles::write(path, "bytes"));
        QVERIFY(TestFiles::write(note, "Length: 5\n"));
        // Holds and transfers the steps leave open, given back after the checks so that the next
        // row starts with the file not in use.
        int holds = 0;
        int transfers = 0;
        for (const QString& step : steps.split(' ')) {
            if (step == "hold" || step == "taskhold") {
                DownloadKeeper::acquire(path, step == "taskhold" ? &task : nullptr);
                ++holds;
            } else if (step == "release" || step == "keep") {
                // Both words end one hold; only release passes true.
                DownloadKeeper::release(path, step == "release");
                --holds;
            } else if (step == "begin") {
                DownloadKeeper::beginDownload(path);
                ++transfers;
            } else if (step == "end") {
                DownloadKeeper::endDownload(path);
                --transfers;
            } else if (step == "list") {
                // The list gives the path to otherTask, which never holds it itself.
                DownloadKeeper::setListUses({{&otherTask, {path}}});
            } else if (step == "task") {
                DownloadKeeper::setListUses({{&task, {}}});
            } else if (step == "unlist") {
                DownloadKeeper::setListUses({});
            } else {
                // Any other word must be close, so a misspelt step fails the row instead of being
                // skipped.
                QCOMPARE(step, QString("close"));
                DownloadKeeper::endListUses();
            }
        }
        // The download and its note must share one fate in every row.
        QTEST(exists(path), "stays");
        QTEST(exists(note), "stays");
        // The list's uses end first, then the leftovers are released with false, so none of these
        // releases asks for deletion; the files are removed by hand.
        DownloadKeeper::endListUses();
        while (holds-- > 0)
            DownloadKeeper::release(path, false);
        while (transfers-- > 0)
            DownloadKeeper::endDownload(path);
        QVERIFY(!DownloadKeeper::inUse(path));
        QFile::remove(path);
        QFile::remove(note);
    }

    // A task's download taken to its fresh address: refused while anything else uses it or
    // the fresh name is taken. Taken, it keeps its old name as another name of its bytes,
    // and both go with it.
    void moveHeld_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<bool>("moved");
        QTest::addColumn<QByteArray>("note");  // at the fresh name, once moved
        const QByteArray v1 = "\"v1\"";
        QTest::newRow("nothing else uses it") << "" << true << v1;
        QTest::newRow("another task may use it") << "other task" << false << QByteArray();
        QTest::newRow("held twice") << "second hold" << false << QByteArray();
        QTest::newRow("written") << "transfer" << false << QByteArray();
        QTest::newRow("the fresh name is taken") << "fresh taken" << false << QByteArray();
        // A download of zero bytes is not moved.
        QTest::newRow("empty") << "empty" << false << QByteArray();
        // Links at the program's names, to files of the user's, are never followed: the
        // bytes they lead to are no download, no note, and nothing is written through them.
        QTest::newRow("a link at the fresh name") << "fresh link" << false << QByteArray();
        QTest::newRow("a link in the download's place") << "download link" << false << QByteArray();
        // The move goes ahead, but the fresh name gets no note, and the user's file keeps its
        // words.
        QTest::newRow("a link in the note's place") << "note link" << true << QByteArray();
    }

    void moveHeld()
    {
        QFETCH(QString, obstacle);
        QFETCH(bool, moved);
        const QString from = download("old");
        const QString to = download("fresh");
        // The empty row writes a zero-byte download; every other row writes ten bytes.
        const QByteArray bytes = obstacle == "empty" ? QByteArray() : QByteArray("kept bytes");
        QTemporaryDir users;
        const QString theirs = users.filePath("theirs");
        if (obstacle == "download link") {
            QVERIFY(TestFiles::write(theirs, bytes));
            QVERIFY(QFile::link(theirs, from));
        } else {
            QVERIFY(TestFiles::write(from, bytes));
        }
        if (obstacle == "note link") {
            QVERIFY(TestFiles::write(theirs, "their words"));
            QVERIFY(QFile::link(theirs, DownloadKeeper::versionFileFor(from)));
        } else {
            QVERIFY(TestFiles::write(DownloadKeeper::versionFileFor(from), "\"v1\""));
        }
        // The list gives from to task alone, and task holds it: the one use moveHeld accepts.
        DownloadKeeper::setListUses({{&task, {from}}});
        DownloadKeeper::acquire(from, &task);
        // otherTask joins the list's claim on from, so a second task may use it.
        if (obstacle == "other task")
            DownloadKeeper::setListUses({{&task, {from}}, {&otherTask, {from}}});
        if (obstacle == "second hold")
            DownloadKeeper::acquire(from);
        if (obstacle == "transfer")
            DownloadKeeper::beginDownload(from);
        if (obstacle == "fresh taken")
            QVERIFY(TestFiles::write(to, "someone's"));
        // A link to where nothing is yet: a file made through it would appear there.
        if (obstacle == "fresh link")
            QVERIFY(QFile::link(theirs, to));

        QCOMPARE(DownloadKeeper::moveHeld(from, to, &task), moved);
        // The extra hold, transfer and fresh file are undone here, so the checks below see only
        // what the keeper did.
        if (obstacle == "second hold")
            DownloadKeeper::release(from, false);
        if (obstacle == "transfer")
            DownloadKeeper::endDownload(from);
        if (obstacle == "fresh taken" || obstacle == "fresh link")
            QVERIFY(QFile::remove(to));
        // Nothing may have been created through the link at the fresh name.
        if (obstacle == "fresh link")
            QVERIFY(!exists(theirs));
        if (obstacle == "download link" || obstacle == "note link")
            QCOMPARE(TestFiles::read(theirs), obstacle == "note link" ? QByteArray("their words") : bytes);
        QCOMPARE(TestFiles::read(from), bytes);
        if (moved) {
            // Once moved, the old name is either a second name of the same inode or gone.
            QVERIFY(TestFiles::inode(from) == TestFiles::inode(to) || !exists(from));
            QFETCH(QByteArray, note);
            // A null expected note means no note file at the fresh name.
            QCOMPARE(exists(DownloadKeeper::versionFileFor(to)), !note.isNull());
            QCOMPARE(TestFiles::read(DownloadKeeper::versionFileFor(to)), note);
            // The list goes on from the fresh name while the task holds it.
            DownloadKeeper::release(to, true);
            QVERIFY(exists(to));
            DownloadKeeper::setListUses({});
            QVERIFY(!exists(to) && !exists(DownloadKeeper::versionFileFor(to)));
        } else {
            DownloadKeeper::release(from, true);
            DownloadKeeper::setListUses({});
        }
        // In every row both old names end gone, links included.
        QVERIFY(!exists(from) && !exists(DownloadKeeper::versionFileFor(from)));
        if (obstacle == "download link" || obstacle == "note link")
            QVERIFY(QFile::exists(theirs));
    }

    void beginAgain_data()
    {
        QTest::addColumn<QString>("otherName");
        QTest::addColumn<bool>("begun");
        QTest::newRow("its only name") << "" << true;
        // A conversion's copy shares the download's inode under a name of its own.
        QTest::newRow("a conversion reads it under a name of its own") << "hard link" << true;
        // The download's name is swapped for a link to the user's file, and beginAgain must refuse
        // it.
        QTest::newRow("a link put at its name") << "link" << false;
    }

    // A download begun anew, open as the transfer has it: its note goes first; its bytes
    // stay under any other name, and the name goes on with an empty file, which the
    // descriptor then writes. A link at the name is never emptied nor written through.
    void beginAgain()
    {
        QFETCH(QString, otherName);
        QFETCH(bool, begun);
        const QString path = download("anew");
        const QString note = DownloadKeeper::versionFileFor(path);
        const QString copy = AppPaths::tempFile("convert_md_7.dat");
        QTemporaryDir users;
        const QString theirs = users.filePath("theirs");
        QVERIFY(TestFiles::write(path, "old bytes"));
        QVERIFY(TestFiles::write(note, "Length: 9\n"));
        // The inode before beginAgain shows whether the name kept its file or was given a new one.
        const quint64 before = TestFiles::inode(path);
        // Opened read-write by bare name through the cache folder, as the transfer opens it.
        int fd = AppPaths::cacheFolder().openFile(nameOf(path), FolderHandle::Access::ReadWrite);
        QVERIFY(fd >= 0);
        // Closes the descriptor and removes all three names when the test leaves, also after a
        // failed check returns early.
        const auto cleanUp = qScopeGuard([&] {
            ::close(fd);
            for (const QString& name : {path, note, copy})
                QFile::remove(name);
        });
        if (otherName == "hard link")
            QVERIFY(TestFiles::link(path, copy));
        if (otherName == "link") {
            QVERIFY(TestFiles::write(theirs, "their bytes"));
            QVERIFY(QFile::remove(path));
            QVERIFY(QFile::link(theirs, path));
        }

        QCOMPARE(DownloadKeeper::beginAgain(path, fd), begun);
        // The note is gone whether or not the download was begun again.
        QVERIFY(!exists(note));
        QVERIFY(fd >= 0);
        if (begun) {
            QCOMPARE(QFileInfo(path).size(), qint64(0));
            QCOMPARE(::pwrite(fd, "new", 3, 0), ssize_t(3));
            QCOMPARE(TestFiles::read(path), QByteArray("new"));
            // The inode stays the same only when the name was the file's only one; with a second
            // name, a new file takes the name, and the copy keeps the old bytes.
            QCOMPARE(TestFiles::inode(path) == before, otherName.isEmpty());
        } else {
            // Refused, the link is still a link and the user's file is unchanged.
            QVERIFY(QFileInfo(path).isSymLink());
            QCOMPARE(TestFiles::read(theirs), QByteArray("their bytes"));
        }
        if (otherName == "hard link")
            QCOMPARE(TestFiles::read(copy), QByteArray("old bytes"));
    }

    void workInTheRunsFolder_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("let go") << "release";
        QTest::newRow("moved to a fresh address") << "move";
        QTest::newRow("left over at a start") << "clear";
    }

    // Once the run has taken its cache folder, the folder's path may lead elsewhere (the
    // folder moved, and a link put in its place to a folder of files under the names of
    // the downloads): the keeper goes on in the run's own folder, and never touches what
    // the path leads to now.
    void workInTheRunsFolder()
    {
        QFETCH(QString, step);
        const QString path = download("swapped");
        const QString fresh = download("swapped fresh");
        // The download, its note and the fresh name, each also written as a decoy in the user's
        // folder.
        const QStringList names{nameOf(path), nameOf(DownloadKeeper::versionFileFor(path)), nameOf(fresh)};
        QVERIFY(TestFiles::write(path, "ours"));
        QVERIFY(TestFiles::write(DownloadKeeper::versionFileFor(path), "Length: 4\n"));
        QTemporaryDir users;
        for (const QString& name : names)
            QVERIFY(TestFiles::write(users.filePath(name), "theirs"));

        // movedPath is where the run's own folder now is, while the cache folder's path leads to
        // the user's folder.
        MovedFolder moved(AppPaths::cacheFolder().path(), users.path());
        QVERIFY(moved.isMoved());
        if (step == "release") {
            DownloadKeeper::acquire(path);
            DownloadKeeper::release(path, true);
        } else if (step == "move") {
            DownloadKeeper::setListUses({{&task, {path}}});
            DownloadKeeper::acquire(path, &task);
            // The fresh name appears inside the run's own folder with the download's bytes, not at
            // the path's new target.
            QVERIFY(DownloadKeeper::moveHeld(path, fresh, &task));
            QCOMPARE(TestFiles::read(moved.movedPath() + "/" + nameOf(fresh)), QByteArray("ours"));
            DownloadKeeper::release(fresh, true);
            DownloadKeeper::setListUses({});
        } else {
            // A start's clearing of leftovers, with nothing listed to keep.
            DownloadKeeper::clearLeftOvers({}, QString());
        }
        // None of the three names is left in the run's folder, and each decoy still reads theirs.
        for (const QString& name : names) {
            QVERIFY2(!exists(moved.movedPath() + "/" + name), qPrintable(name));
            QCOMPARE(TestFiles::read(users.filePath(name)), QByteArray("theirs"));
        }
        // The folder is put back before checking that neither name is still in use.
        moved.putBack();
        QVERIFY(!DownloadKeeper::inUse(path) && !DownloadKeeper::inUse(fresh));
    }

    // Only the program's own names are ever cleared from the private folder, which may be
    // a folder of the user's.
    void ownNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("own");
        // Thirty-two lowercase hex digits, the length and case the rows below vary.
        const QString key = "0123456789abcdef0123456789abcdef";
        QTest::newRow("download") << "temp_" + key + ".flv" << true;
        QTest::newRow("its note") << "temp_" + key + ".flv.version" << true;
        QTest::newRow("a conversion's copy") << "convert_md_42.dat" << true;
        QTest::newRow("a copy of a numbered process") << "convert_md_1234_42.dat" << true;
        QTest::newRow("a user's video") << "temp_holiday.flv" << false;
        QTest::newRow("a user's note") << "temp_holiday.flv.version" << false;
        QTest::newRow("capital hex digits") << "temp_" + key.toUpper() + ".flv" << false;
        QTest::newRow("a digit short") << "temp_" + key.left(31) + ".flv" << false;
        QTest::newRow("a note of nothing") << ".version" << false;
        QTest::newRow("a user's data") << "convert_md_notes.dat" << false;
        QTest::newRow("no number") << "convert_md_.dat" << false;
        // A note's new text on its way to the note's name.
        QTest::newRow("a note's new text") << ".temp_" + key + ".flv.version.new-1k3z9" << true;
        QTest::newRow("a user's file's new text") << ".temp_holiday.flv.version.new-1k3z9" << false;
        // A suffix must follow new-; an empty one is not the program's.
        QTest::newRow("a new text of nothing") << ".temp_" + key + ".flv.version.new-" << false;
    }

    void ownNames()
    {
        QFETCH(QString, name);
        // The star in the pattern matches a number, or two numbers joined by an underscore, but
        // not letters or nothing, as the convert_md rows show.
        QTEST(DownloadKeeper::isOwnName(name, "convert_md_*.dat"), "own");
    }
};

// Runs the tests with a core application only, as no widget is used.
QTEST_GUILESS_MAIN(TestDownloadKeeper)
#include "tst_downloadkeeper.moc"
