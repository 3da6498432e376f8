/*
 * Tests the rules TargetName applies to output file names: cleaning a title, judging a typed name
 * fit, removing direction controls, normalizing a folder path, checking a name against tasks and
 * disk, proposing a free name, and judging a folder usable. Each test slot takes its rows from the
 * matching _data table. One temporary folder serves the whole run. check() fills it with a
 * subfolder, links and a file, and task() builds the queued tasks whose names count as taken.
 */
#include "engine/targetname.h"
#include "engine/task.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// The shape in which check() and propose() receive the tasks already in the list.
typedef QList<QSharedPointer<Task> > TaskList;
// Lets Verdict serve as a QTest column type, as check_data() needs.
Q_DECLARE_METATYPE(TargetName::Verdict)

class TestTargetName : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // Builds a task with a default format and Normal quality, then sets its state. Waiting by
    // default, so the name counts as held. check_data() passes Removed to show that a removed task
    // frees its name.
    QSharedPointer<Task> task(const QString& name, const QString& folder, int state = Task::Waiting)
    {
        QSharedPointer<Task> made(new Task(FormatInfo(), name, folder, Task::Normal));
        made->setState(state);
        return made;
    }

    // Bytes of the name as encoded for the file system, the unit in which proposeLongTitle()
    // checks the 255 limit.
    static int bytes(const QString& name) { return QFile::encodeName(name).size(); }

private slots:
    // Every row works in dir, so stop at once if the temporary folder could not be made.
    void initTestCase() { QVERIFY(dir.isValid()); }

    void sanitize_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "My song" << "My song";
        // Each banned character becomes one blank.
        QTest::newRow("each banned character") << "a>b<c|d?e*f/g,h\\i\"j'k&l@m:n" << "a b c d e f g h i j k l m n";
        QTest::newRow("runs fold to one blank") << "a ?? b\t\n c" << "a b c";
        QTest::newRow("control characters") << QString("a") + QChar(1) + "b" + QChar(0x7f) + "c" + QChar(0) + "d"
                                            << "a b c d";
        // Nothing is trimmed: the leading blank stays, and '?' becomes a trailing blank.
        QTest::newRow("not trimmed") << " Why?" << " Why ";
        QTest::newRow("dots stay") << ".." << "..";
        // A right-to-left override makes "song<RLO>gpj.exe" read as "songexe.jpg".
        QTest::newRow("direction override") << QString("song") + QChar(0x202E) + "gpj.exe" << "song gpj.exe";
        QString marks;
        // Eleven marks, each after an "x"; with the final "x" that gives twelve x's joined by
        // eleven blanks.
        for (const ushort c : {0x200E, 0x200F, 0x202A, 0x202B, 0x202C, 0x202D, 0x2066, 0x2067, 0x2068, 0x2069, 0x061C})
            marks += QString("x") + QChar(c);
        QTest::newRow("every direction mark and isolate") << marks + "x" << "x x x x x x x x x x x x";
        // Other format characters are part of the text around them.
        const QString zeroWidth =
            QString("a") + QChar(0x200B) + "b" + QChar(0x200D) + "c" + QChar(0xFEFF) + "d" + QChar(0x00AD) + "e";
        // Format characters that are not direction controls pass through unchanged.
        QTest::newRow("zero-width characters, byte order mark, soft hyphen stay") << zeroWidth << zeroWidth;
        // Format characters beyond the first plane: a language tag, a musical one.
        const QString beyond =
            QString("a") + QString::fromUcs4(U"\U000E0041") + "b" + QString::fromUcs4(U"\U0001D173") + "c";
        QTest::newRow("format characters as surrogate pairs stay") << beyond << beyond;
        // Right-to-left letters, combining marks and pictographs are text, not format.
        const QString text = QString::fromUtf8("\u05e9\u05d9\u05e8 \u0627\u0644 e\u0301 \xf0\x9f\x8e\xb5");
        QTest::newRow("right-to-left letters and marks stay") << text << text;
    }

    void sanitize()
    {
        QFETCH(QString, text);
        QFETCH(QString, name);
        QCOMPARE(TargetName::sanitize(text), name);
        // Sanitizing an already clean name must change nothing.
        QCOMPARE(TargetName::sanitize(name), name);
    }

    void isFit_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("quality");
        QTest::addColumn<bool>("fit");
        const QString e = QString::fromUtf8("\xc3\xa9");  // two bytes in UTF-8
        QTest::newRow("plain") << "song" << int(Task::Normal) << true;
        // Names that are blank, ".", or ".." with blanks around are unfit.
        QTest::newRow("blank only") << "  " << int(Task::Normal) << false;
        QTest::newRow("dot") << "." << int(Task::Normal) << false;
        QTest::newRow("dot dot with blanks") << " .. " << int(Task::Normal) << false;
        QTest::newRow("slash") << "a/b" << int(Task::Normal) << false;
        QTest::newRow("tab inside") << "a\tb" << int(Task::Normal) << false;
        // 251 bytes plus ".mp3" is 255, the largest that fits. 252 plus ".mp4" for Video is 256,
        // one too many.
        QTest::newRow("251 + .mp3") << QString(251, 'a') << int(Task::Normal) << true;
        QTest::newRow("252 + .mp4") << QString(252, 'a') << int(Task::Video) << false;
        // 126 two-byte characters are 252 bytes, plus ".mp3" for Low makes 256: unfit even though
        // there are only 126 characters.
        QTest::newRow("multibyte, 256 bytes") << e.repeated(126) << int(Task::Low) << false;
        QTest::newRow("direction override") << QString("a") + QChar(0x202E) + "3pm" << int(Task::Normal) << false;
        QTest::newRow("zero-width space") << QString("a") + QChar(0x200B) << int(Task::Normal) << true;
        QTest::newRow("format character beyond the first plane")
            << "a" + QString::fromUcs4(U"\U000E0041") << int(Task::Normal) << true;
        QTest::newRow("right-to-left letters") << QString::fromUtf8("\u05e9\u05d9\u05e8") << int(Task::Normal) << true;
    }

    void isFit()
    {
        QFETCH(QString, name);
        QFETCH(int, quality);
        QTEST(TargetName::isFit(name, quality), "fit");
    }

    // Words whose spelling needs a format character: a title keeps them, a typed or
    // stored name holding them is fit.
    void spellingsKeepTheirFormatCharacters_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("Persian, zero-width non-joiner") << QString::fromUtf8("می‌خواهم");
        QTest::newRow("emoji, zero-width joiner") << QString::fromUtf8("coder 👩‍💻");
        QTest::newRow("Devanagari, joiner and non-joiner")
            << QString::fromUtf8("क्‍ष क्‌ष");
        QTest::newRow("Malayalam, chillu with joiner") << QString::fromUtf8("ന്‍");
        QTest::newRow("soft hyphen") << QString::fromUtf8("Donau­dampf");
        // The flag of England: a black flag, the tags "gbeng", the cancel tag.
        QTest::newRow("flag with tags") << QString::fromUtf8("🏴󠁧󠁢󠁥󠁮"
                                                             "󠁧󠁿 flag");
    }

    void spellingsKeepTheirFormatCharacters()
    {
        QFETCH(QString, name);
        QCOMPARE(TargetName::sanitize(name), name);
        QVERIFY(TargetName::isFit(name, Task::Normal));
        QCOMPARE(TargetName::withoutDirectionControls(name), name);
        // With no tasks and nothing of that name in dir, propose() returns the name untouched.
        QCOMPARE(TargetName::propose(name, dir.path(), Task::Normal, TaskList()), name);
    }

    // Each control that makes a name read in another order goes, from a title and from a
    // stored name, and makes a typed name unfit.
    void directionControlsGo_data()
    {
        QTest::addColumn<QString>("name");
        for (const ushort c : {0x061C, 0x200E, 0x200F, 0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068,
                               0x2069})
            QTest::newRow(qPrintable(QString::number(c, 16))) << QString("song") + QChar(c) + "gpj.exe";
    }

    void directionControlsGo()
    {
        QFETCH(QString, name);
        // Every one of the twelve controls becomes a single blank, so all rows share one result.
        QCOMPARE(TargetName::sanitize(name), QString("song gpj.exe"));
        QVERIFY(!TargetName::isFit(name, Task::Normal));
        QCOMPARE(TargetName::withoutDirectionControls(name), QString("song gpj.exe"));
    }

    void withoutDirectionControls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("clean");
        // Two controls in a row give one blank.
        QTest::newRow("a run is one blank") << QString("a") + QChar(0x202E) + QChar(0x202C) + "b" << "a b";
        // Unlike sanitize(), the result is trimmed.
        QTest::newRow("at the ends, trimmed") << QChar(0x2067) + QString("song") + QChar(0x2069) << "song";
        const QString other = QString("a\tb/c?  ") + QChar(0x200C);
        // Tab, slash, '?', a double blank and a zero-width non-joiner all stay: only direction
        // controls are touched.
        QTest::newRow("nothing else changes") << other << other;
        QTest::newRow("only controls") << QString(QChar(0x202E)) << "";
    }

    void withoutDirectionControls()
    {
        QFETCH(QString, name);
        QTEST(TargetName::withoutDirectionControls(name), "clean");
    }

    void folderPath_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("folder");
        QTest::newRow("as it is") << "/home/me" << "/home/me";
        // Surrounding blanks go and at most one trailing slash is dropped. "/home/me//" keeps one,
        // and "/" stays as it is.
        QTest::newRow("one trailing slash goes") << " /home/me/ " << "/home/me";
        QTest::newRow("only one") << "/home/me//" << "/home/me/";
        QTest::newRow("root stays") << "/" << "/";
        QTest::newRow("no backslash conversion") << "/a\\b" << "/a\\b";
    }

    void folderPath()
    {
        QFETCH(QString, text);
        QTEST(TargetName::folderPath(text), "folder");
    }

    void check_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<TargetName::Verdict>("verdict");
        const QString d = dir.path();
        QTest::newRow("free") << "new" << d << TargetName::Free;
        // A blank name is Empty, a separate verdict from Unfit for ".".
        QTest::newRow("blank") << "   " << d << TargetName::Empty;
        QTest::newRow("dot") << "." << d << TargetName::Unfit;
        QTest::newRow("a task's name") << "queued" << d << TargetName::TakenByTask;
        QTest::newRow("a task's name, blanks around") << " queued " << d << TargetName::TakenByTask;
        // Folders are compared after resolving: "d/", a link to d, and the task's "d/sub/.." all
        // count as d, while "d/sub" does not.
        QTest::newRow("folder spelled with a slash") << "queued" << d + "/" << TargetName::TakenByTask;
        QTest::newRow("folder through a link") << "queued" << d + "/link" << TargetName::TakenByTask;
        QTest::newRow("same name, other folder") << "queued" << d + "/sub" << TargetName::Free;
        QTest::newRow("a removed task's name") << "removed" << d << TargetName::Free;
        // With High quality the name is matched against done.mp3.
        QTest::newRow("a file on disk") << "done" << d << TargetName::TakenByFile;
        // A link whose target is missing still takes the name.
        QTest::newRow("a dangling link") << "dangling" << d << TargetName::TakenByFile;
    }

    void check()
    {
        QFETCH(QString, name);
        QFETCH(QString, folder);
        const QString d = dir.path();
        // Runs for every row. mkpath succeeds if the folder exists, and the link results go
        // unchecked because later rows find the links already made.
        QVERIFY(QDir(d).mkpath("sub"));
        QFile::link(d, d + "/link");
        QFile::link(d + "/nowhere.mp3", d + "/dangling.mp3");
        QFile done(d + "/done.mp3");
        QVERIFY(done.open(QIODevice::WriteOnly));
        done.close();
        // The queued task's folder is spelled through "sub/.." so that a match needs path
        // resolution.
        const TaskList tasks{task("queued", d + "/sub/.."), task("removed", d, Task::Removed)};
        QTEST(TargetName::check(name, folder, Task::High, tasks), "verdict");
    }

    void propose_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("name");
        // The entity decodes to '&', which, like ':' and '/', becomes a blank folded with its
        // neighbours.
        QTest::newRow("free") << "Tone &amp; Test: Part 1/2" << QStringList() << "Tone Test Part 1 2";
        // With "Tone" and "Tone 2" held, the next suffix is 3.
        QTest::newRow("taken") << "Tone" << QStringList{"Tone", "Tone 2"} << "Tone 3";
        // The blank left by '?' is dropped before the suffix: "Why 2", not "Why  2".
        QTest::newRow("trailing blank kept, suffix without it") << "Why?" << QStringList{"Why"} << "Why 2";
        QTest::newRow("trailing blank kept") << "Why?" << QStringList() << "Why ";
        QStringList all{"x"};
        for (int k = 2; k <= 99; ++k)
            all << "x " + QString::number(k);
        // With "x" and "x 2" through "x 99" all held, "x 99" still comes back: the result need not
        // be free.
        QTest::newRow("all taken") << "x" << all << "x 99";
        QTest::newRow("nothing left") << "???" << QStringList() << " ";
    }

    void propose()
    {
        QFETCH(QString, title);
        QFETCH(QStringList, taken);
        TaskList tasks;
        for (const QString& name : taken)
            tasks << task(name, dir.path());
        QTEST(TargetName::propose(title, dir.path(), Task::Normal, tasks), "name");
    }

    void proposeLongTitle()
    {
        const QString e = QString::fromUtf8("\xc3\xa9");
        const QString title = "Long " + e.repeated(300);
        const QString name = TargetName::propose(title, dir.path(), Task::Normal, TaskList());
        // "Long " is 5 bytes and each é is 2. 123 of them give 5 + 246 + 4 = 255, and 124 would
        // give 257. The lower bound of 254 allows for a cut that cannot split a two-byte
        // character.
        QVERIFY(bytes(name + ".mp3") <= 255 && bytes(name + ".mp3") >= 254);
        // The title is cut only at its end.
        QVERIFY(title.startsWith(name));
        QCOMPARE(TargetName::check(name, dir.path(), Task::Normal, TaskList()), TargetName::Free);

        // With the first name held, the suffix " 2" still fits within the limit, so the name is
        // cut further to make room for it.
        const QString second = TargetName::propose(title, dir.path(), Task::Normal, TaskList{task(name, dir.path())});
        QVERIFY(second.endsWith(" 2"));
        QVERIFY(bytes(second + ".mp3") <= 255);
        QCOMPARE(TargetName::check(second, dir.path(), Task::Normal, TaskList{task(name, dir.path())}),
                 TargetName::Free);
    }

    void usableFolder_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("usable");
        QTest::newRow("a folder") << dir.path() << true;
        QTest::newRow("missing") << dir.path() + "/missing" << false;
        QTest::newRow("a file") << dir.path() + "/file.txt" << false;
        QTest::newRow("relative") << "." << false;
        QTest::newRow("empty") << "" << false;
        // An empty path here means no read-only folder was available; usableFolder() skips that
        // case.
        QTest::newRow("read-only") << TestFiles::readOnlyFolder(dir.path()) << false;
    }

    void usableFolder()
    {
        QFETCH(QString, folder);
        // Remade for every row, so that "a file" names a file rather than a missing path.
        QFile file(dir.path() + "/file.txt");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // The tag is checked as well, because the "empty" row also has an empty folder and must
        // still run.
        if (QByteArray(QTest::currentDataTag()) == "read-only" && folder.isEmpty())
            QSKIP("no folder here is closed to this user");
        QTEST(TargetName::isUsableFolder(folder), "usable");
    }
};

// Runs the tests under a core application with no GUI.
QTEST_GUILESS_MAIN(TestTargetName)
#include "tst_targetname.moc"
