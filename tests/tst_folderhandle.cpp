#include "platform/folderhandle.h"
#include "tests/support/ordinaryrights.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The one way the program touches files in its folders: what a name leads to never moves
// a write, a rename or a removal elsewhere.
class TestFolderHandle : public QObject
{
    Q_OBJECT

    QTemporaryDir scratch;
    QString dir;
    FolderHandle folder;

    // The victim every link planted in the folder leads to: a file of the user's elsewhere.
    QString victim() const { return scratch.path() + "/victim"; }

    void expectVictimUntouched()
    {
        QCOMPARE(TestFiles::read(victim()), QByteArray("precious"));
        QCOMPARE(TestFiles::mode(victim()), 0644);
    }

    static QByteArray readFd(int fd)
    {
        QFile file;
        return FolderHandle::adopt(file, fd, QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void init()
    {
        dir = scratch.path() + "/folder";
        QDir(dir).removeRecursively();
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(TestFiles::write(victim(), "precious"));
        QVERIFY(TestFiles::setMode(victim(), 0644));
        folder = FolderHandle::open(dir);
        QVERIFY(folder.isOpen());
    }

    void onlyPlainNamesAreTaken_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << QString();
        QTest::newRow("dot") << ".";
        QTest::newRow("dot dot") << "..";
        QTest::newRow("a path") << "../victim";
        QTest::newRow("a zero byte") << QString("a") + QChar(0) + "b";
    }

    void onlyPlainNamesAreTaken()
    {
        QFETCH(QString, name);
        QCOMPARE(folder.createFile(name), -1);
        QCOMPARE(errno, EINVAL);
        QCOMPARE(folder.openFile(name, FolderHandle::Access::Write, true), -1);
        QVERIFY(!folder.replaceContents(name, "x"));
        QVERIFY(!folder.remove(name));
        QVERIFY(!FolderHandle().isOpen());
        QCOMPARE(FolderHandle().createFile("a"), -1);
        QCOMPARE(errno, EBADF);
        expectVictimUntouched();
    }

    // A link at a name, leading to a file of the user's or nowhere, is never written
    // through, made over or opened; renames and removals act on the link itself.
    void linksAreNeverFollowed_data()
    {
        QTest::addColumn<bool>("dangling");
        QTest::newRow("a link to a file of the user's") << false;
        QTest::newRow("a link leading nowhere") << true;
    }

    void linksAreNeverFollowed()
    {
        QFETCH(bool, dangling);
        const QString target = dangling ? scratch.path() + "/nothing" : victim();
        QVERIFY(QFile::link(target, dir + "/name"));
        for (auto access : {FolderHandle::Access::Read, FolderHandle::Access::Write, FolderHandle::Access::ReadWrite,
                            FolderHandle::Access::Append}) {
            QCOMPARE(folder.openFile("name", access, true), -1);
            QCOMPARE(errno, ELOOP);
        }
        QCOMPARE(folder.createFile("name"), -1);
        QCOMPARE(errno, EEXIST);
        QVERIFY(!folder.isFile("name"));
        QVERIFY(folder.exists("name"));
        QVERIFY(!folder.idOf("name").isValid());
        QVERIFY(folder.identityOf("name").isEmpty());
        QVERIFY(!folder.link("name", "other"));

        QVERIFY(folder.replaceContents("name", "ours"));
        QVERIFY(!QFileInfo(dir + "/name").isSymLink());
        QCOMPARE(TestFiles::read(dir + "/name"), QByteArray("ours"));
        QCOMPARE(TestFiles::mode(dir + "/name"), 0600);
        QVERIFY(!QFileInfo::exists(scratch.path() + "/nothing"));
        expectVictimUntouched();

        QVERIFY(QFile::link(target, dir + "/second"));
        QVERIFY(folder.remove("second"));
        QVERIFY(!QFileInfo(dir + "/second").isSymLink());
        expectVictimUntouched();
    }

    // Something that is no file at a name is never opened as one, and a pipe doesn't hold
    // the opening up.
    void onlyRegularFilesAreOpened_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("error");
        QTest::newRow("a folder") << "folder" << EISDIR;
        QTest::newRow("a pipe") << "pipe" << ENXIO;
    }

    void onlyRegularFilesAreOpened()
    {
        QFETCH(QString, kind);
        QFETCH(int, error);
        const QByteArray path = QFile::encodeName(dir + "/name");
        if (kind == "folder")
            QCOMPARE(mkdir(path.constData(), 0700), 0);
        else
            QCOMPARE(mkfifo(path.constData(), 0600), 0);
        QCOMPARE(folder.openFile("name", FolderHandle::Access::Read), -1);
        QCOMPARE(errno, error);
        QCOMPARE(folder.openFile("name", FolderHandle::Access::Append, true), -1);
        QByteArray bytes;
        QVERIFY(!folder.readContents("name", &bytes, 10));
        if (kind == "folder") {
            QVERIFY(!folder.remove("name"));
            QVERIFY(QFileInfo(dir + "/name").isDir());
        }
    }

    // Whatever the folder's path leads to after it was opened (the folder moved away, a
    // link put in its place), what the handle makes stays in the folder it opened.
    void theOpenedFolderStays()
    {
        const QString moved = scratch.path() + "/moved";
        QVERIFY(QDir().rename(dir, moved));
        QVERIFY(QFile::link(scratch.path(), dir));
        const int fd = folder.createFile("made");
        QVERIFY(fd >= 0);
        ::close(fd);
        QVERIFY(QFileInfo(moved + "/made").isFile());
        QVERIFY(!QFileInfo::exists(scratch.path() + "/made"));
        QVERIFY(folder.replaceContents("saved", "bytes"));
        QCOMPARE(TestFiles::read(moved + "/saved"), QByteArray("bytes"));
        QVERIFY(QFile::remove(dir));
        QVERIFY(QDir().rename(moved, dir));
    }

    // New files: only where nothing has the name, this user's alone or as a document is.
    void newFilesNeverReplace()
    {
        const mode_t before = umask(022);
        const int own = folder.createFile("own");
        const int document = folder.createFile("document", FolderHandle::Readers::AsDocument);
        umask(before);
        QVERIFY(own >= 0 && document >= 0);
        QCOMPARE(write(own, "abc", 3), ssize_t(3));
        ::close(own);
        ::close(document);
        QCOMPARE(TestFiles::mode(dir + "/own"), 0600);
        QCOMPARE(TestFiles::mode(dir + "/document"), 0644);
        QCOMPARE(folder.createFile("own"), -1);
        QCOMPARE(errno, EEXIST);
        QCOMPARE(TestFiles::read(dir + "/own"), QByteArray("abc"));

        // Opening never empties a file; append writes at its end.
        const int appended = folder.openFile("own", FolderHandle::Access::Append);
        QVERIFY(appended >= 0);
        QCOMPARE(write(appended, "d", 1), ssize_t(1));
        ::close(appended);
        QCOMPARE(readFd(folder.openFile("own", FolderHandle::Access::Read)), QByteArray("abcd"));
        QByteArray whole;
        QVERIFY(folder.readContents("own", &whole, 4));
        QCOMPARE(whole, QByteArray("abcd"));
        QVERIFY(!folder.readContents("own", &whole, 3));
        QCOMPARE(errno, EFBIG);
    }

    // A name is given only where nothing has it; a replace replaces the name alone.
    void renames()
    {
        QVERIFY(TestFiles::write(dir + "/a", "a"));
        QVERIFY(TestFiles::write(dir + "/b", "b"));
        QVERIFY(!folder.moveNoReplace("a", "b"));
        QCOMPARE(errno, EEXIST);
        QCOMPARE(TestFiles::read(dir + "/b"), QByteArray("b"));
        QVERIFY(folder.moveNoReplace("a", "c"));
        QVERIFY(!QFileInfo::exists(dir + "/a"));
        QCOMPARE(TestFiles::read(dir + "/c"), QByteArray("a"));

        QVERIFY(QFile::link(victim(), dir + "/link"));
        QVERIFY(!folder.moveNoReplace("c", "link"));
        QVERIFY(folder.replace("c", "link"));
        QCOMPARE(TestFiles::read(dir + "/link"), QByteArray("a"));
        expectVictimUntouched();

        // Moved aside under the first free name, never over an earlier one.
        QVERIFY(TestFiles::write(dir + "/x", "1"));
        QCOMPARE(folder.moveAside("x", ".bad"), QString("x.bad"));
        QVERIFY(TestFiles::write(dir + "/x", "2"));
        QCOMPARE(folder.moveAside("x", ".bad"), QString("x.bad.2"));
        QCOMPARE(TestFiles::read(dir + "/x.bad"), QByteArray("1"));
        QCOMPARE(TestFiles::read(dir + "/x.bad.2"), QByteArray("2"));

        const FolderHandle sub = folder.makeFolder("sub");
        QVERIFY(sub.isPrivate());
        QVERIFY(folder.link("b", sub, "b"));
        QCOMPARE(folder.idOf("b"), sub.idOf("b"));
        QVERIFY(!folder.makeFolder("b").isOpen());
    }

    // A name goes only while it still names the file the caller means.
    void removalOnlyOfTheSameFile()
    {
        const int fd = folder.createFile("part");
        QVERIFY(fd >= 0);
        const FolderHandle::FileId made = FolderHandle::idOf(fd);
        const QByteArray identity = FolderHandle::identityOf(fd);
        ::close(fd);
        QCOMPARE(folder.idOf("part"), made);
        if (!identity.isEmpty())
            QCOMPARE(folder.identityOf("part"), identity);

        // Swapped for another file (one of the user's moved there), or a link, meanwhile:
        // that stays.
        QVERIFY(TestFiles::write(dir + "/theirs", "theirs"));
        QVERIFY(QFile::remove(dir + "/part"));
        QVERIFY(QFile::rename(dir + "/theirs", dir + "/part"));
        QVERIFY(!folder.removeIfSame("part", made));
        QCOMPARE(errno, ESTALE);
        QCOMPARE(TestFiles::read(dir + "/part"), QByteArray("theirs"));
        if (!identity.isEmpty())
            QVERIFY(folder.identityOf("part") != identity);
        QVERIFY(QFile::remove(dir + "/part"));
        QVERIFY(QFile::link(victim(), dir + "/part"));
        QVERIFY(!folder.removeIfSame("part", made));
        QVERIFY(QFileInfo(dir + "/part").isSymLink());
        expectVictimUntouched();

        QVERIFY(QFile::remove(dir + "/part"));
        const int again = folder.createFile("part");
        QVERIFY(folder.removeIfSame("part", FolderHandle::idOf(again)));
        ::close(again);
        QVERIFY(!folder.exists("part"));
    }

    // A whole-file save: all or nothing, and the folder is all it touches.
    void contentsAreReplacedWhole()
    {
        QVERIFY(TestFiles::write(dir + "/list", "old"));
        QVERIFY(folder.replaceContents("list", "new"));
        QCOMPARE(TestFiles::read(dir + "/list"), QByteArray("new"));
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"list"});

        // A folder that can't be written (as an ordinary user meets one): all or nothing.
        QVERIFY(TestFiles::setMode(dir, 0500));
        {
            OrdinaryRights rights;
            QVERIFY(!folder.replaceContents("list", "lost"));
        }
        QVERIFY(TestFiles::setMode(dir, 0700));
        QCOMPARE(TestFiles::read(dir + "/list"), QByteArray("new"));

        // What a save cut short left (the program killed in the middle) goes; nothing else.
        QVERIFY(TestFiles::write(dir + "/.list.new-k1ll3d", "half"));
        QVERIFY(TestFiles::write(dir + "/.other.new-k1ll3d", "another's"));
        folder.removeUnfinished("list");
        QStringList left = QDir(dir).entryList(QDir::Files | QDir::Hidden);
        left.sort();
        QCOMPARE(left, QStringList({".other.new-k1ll3d", "list"}));
    }

    // A file without a name leaves nothing in the folder.
    void unnamedFilesLeaveNothing()
    {
        const int fd = folder.createUnnamed();
        QVERIFY(fd >= 0);
        QCOMPARE(write(fd, "sound", 5), ssize_t(5));
        QVERIFY(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty());
        struct stat st;
        QCOMPARE(fstat(fd, &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        ::close(fd);
    }

    // A file made without a name appears whole under the one it is given, never over
    // anything that has it, and nothing is left of one never named.
    void namelessFilesTakeANameOnce()
    {
        const int fd = folder.createNameless(FolderHandle::Readers::AsDocument);
        if (fd < 0 && errno == EOPNOTSUPP)
            QSKIP("no nameless files on this file system");
        QVERIFY(fd >= 0);
        QCOMPARE(write(fd, "bytes", 5), ssize_t(5));
        QVERIFY(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
        QVERIFY(TestFiles::write(dir + "/taken", "theirs"));
        QVERIFY(!folder.giveName(fd, "taken"));
        QCOMPARE(errno, EEXIST);
        QVERIFY(folder.giveName(fd, "named"));
        QCOMPARE(TestFiles::read(dir + "/named"), QByteArray("bytes"));
        QCOMPARE(TestFiles::read(dir + "/taken"), QByteArray("theirs"));
        QCOMPARE(folder.idOf("named"), FolderHandle::idOf(fd));
        ::close(fd);

        const int never = folder.createNameless();
        QVERIFY(never >= 0);
        ::close(never);
        QCOMPARE(QDir(dir).entryList(QDir::Files).size(), 2);
    }

    void entriesAndStatus()
    {
        QVERIFY(TestFiles::write(dir + "/one", "1"));
        QVERIFY(QFile::link(victim(), dir + "/two"));
        QStringList names = folder.entries();
        names.sort();
        QCOMPARE(names, QStringList({"one", "two"}));
        QVERIFY(TestFiles::setMode(dir, 0755));
        QVERIFY(!folder.isPrivate());
        QVERIFY(folder.makePrivate());
        QVERIFY(folder.isPrivate());
        QCOMPARE(TestFiles::mode(dir), 0700);
        QVERIFY(folder.sync());
        QCOMPARE(folder.openFolder("one").isOpen(), false);
        QCOMPARE(FolderHandle::open(scratch.path() + "/none").error(), ENOENT);
    }
};

QTEST_GUILESS_MAIN(TestFolderHandle)
#include "tst_folderhandle.moc"
