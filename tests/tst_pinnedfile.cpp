#include "platform/apppaths.h"
#include "platform/folderhandle.h"
#include "platform/pinnedfile.h"
#include "tests/support/movedfolder.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <optional>

// A file opened through its folder and held open: its path reaches that very file, however
// often a reader opens it, whatever its name or its folder's path leads to meanwhile.
class TestPinnedFile : public QObject
{
    Q_OBJECT

    QTemporaryDir scratch;

private slots:
    void initTestCase()
    {
        QVERIFY(scratch.isValid());
        QVERIFY(AppPaths::cacheFolder().isOpen());
    }

    void pathReachesTheFileOpened_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("nothing") << "";
        QTest::newRow("the name removed") << "removed";
        QTest::newRow("another file at the name") << "replaced";
        QTest::newRow("the folder moved, a link in its place") << "moved";
    }

    // A file of the run's cache folder, pinned by its path; then its name or its folder
    // changes while it grows.
    void pathReachesTheFileOpened()
    {
        QFETCH(QString, change);
        const FolderHandle cache = AppPaths::cacheFolder();
        const QString file = AppPaths::tempFile("media.flv");
        QVERIFY(TestFiles::write(file, "ours"));
        const auto removeFile = qScopeGuard([&] { QFile::remove(file); });
        QFile writer;
        QVERIFY(FolderHandle::adopt(writer, cache.openFile("media.flv", FolderHandle::Access::Append),
                                    QIODevice::Append));
        PinnedFile pinned(file);
        QVERIFY(pinned.isOpen());
        QCOMPARE(pinned.error(), 0);
        QVERIFY(pinned.path() != file);

        QTemporaryDir elsewhere;
        QVERIFY(TestFiles::write(elsewhere.filePath("media.flv"), "theirs"));
        std::optional<MovedFolder> moved;
        if (change == "removed" || change == "replaced")
            QVERIFY(QFile::remove(file));
        if (change == "replaced")
            QVERIFY(TestFiles::write(file, "theirs"));
        if (change == "moved") {
            moved.emplace(cache.path(), elsewhere.path());
            QVERIFY(moved->isMoved());
        }
        QCOMPARE(TestFiles::read(pinned.path()), QByteArray("ours"));
        QCOMPARE(writer.write(" and more"), qint64(9));
        QVERIFY(writer.flush());
        QCOMPARE(TestFiles::read(pinned.path()), QByteArray("ours and more"));

        // Moved, the file stays open in its new owner alone.
        const PinnedFile taken(std::move(pinned));
        QVERIFY(!pinned.isOpen());
        QCOMPARE(pinned.path(), QString());
        QCOMPARE(TestFiles::read(taken.path()), QByteArray("ours and more"));
    }

    void onlyARegularFileIsOpened_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("error");
        QTest::newRow("missing") << "" << ENOENT;
        QTest::newRow("a link to a file") << "link" << ELOOP;
        QTest::newRow("a folder") << "folder" << EISDIR;
    }

    // Nothing at the name is followed or opened but a regular file.
    void onlyARegularFileIsOpened()
    {
        QFETCH(QString, what);
        QFETCH(int, error);
        QTemporaryDir dir;
        QVERIFY(TestFiles::write(scratch.filePath("victim"), "precious"));
        if (what == "link")
            QVERIFY(QFile::link(scratch.filePath("victim"), dir.filePath("name")));
        else if (what == "folder")
            QVERIFY(QDir().mkdir(dir.filePath("name")));

        const PinnedFile pinned(FolderHandle::open(dir.path()), "name");
        QVERIFY(!pinned.isOpen());
        QCOMPARE(pinned.error(), error);
        QCOMPARE(pinned.path(), QString());
    }
};

QTEST_GUILESS_MAIN(TestPinnedFile)
#include "tst_pinnedfile.moc"
