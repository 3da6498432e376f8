#include "engine/downloadkeeper.h"
#include "platform/apppaths.h"
#include "tests/support/testfiles.h"

#include <QFile>
#include <QUrl>
#include <QtTest>

class TestDownloadKeeper : public QObject
{
    Q_OBJECT

    // Stand for two tasks of the list.
    const int task = 0;
    const int otherTask = 0;

    static QString download(const QString& name) { return DownloadKeeper::pathFor(QUrl("http://media.example/" + name)); }

    static bool exists(const QString& path) { return QFileInfo::exists(path); }

private slots:
    void initTestCase() { QVERIFY(!AppPaths::privateTempDir().isEmpty()); }

    // One download with its note, through a sequence of uses: whether it is still there at
    // the end.
    void whenADownloadGoes_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<bool>("stays");
        QTest::newRow("let go") << "hold release" << false;
        QTest::newRow("let go for a later run") << "hold keep" << true;
        QTest::newRow("one of two holds let go") << "hold hold release" << true;
        QTest::newRow("the last hold decides") << "hold hold release keep" << true;
        QTest::newRow("both holds let go") << "hold hold keep release" << false;
        QTest::newRow("let go while written") << "hold begin release" << true;
        QTest::newRow("the transfer ends") << "hold begin release end" << false;
        QTest::newRow("the list may use it") << "list hold release" << true;
        QTest::newRow("the list drops it") << "list hold release unlist" << false;
        QTest::newRow("the list drops it while held") << "list hold unlist" << true;
        QTest::newRow("then let go") << "list hold unlist release" << false;
        QTest::newRow("then let go for a later run") << "list hold unlist keep" << true;
        QTest::newRow("the list drops one nobody held") << "list unlist" << false;
        QTest::newRow("the list ends with the program") << "list hold release close" << true;
        QTest::newRow("held by a task of the list") << "task taskhold release" << true;
        QTest::newRow("the list drops the task") << "task taskhold release unlist" << false;
        QTest::newRow("held by a task not listed") << "taskhold release" << false;
    }

    void whenADownloadGoes()
    {
        QFETCH(QString, steps);
        const QString path = download("song");
        const QString note = DownloadKeeper::versionFileFor(path);
        QVERIFY(TestFiles::write(path, "bytes"));
        QVERIFY(TestFiles::write(note, "Length: 5\n"));
        int holds = 0;
        int transfers = 0;
        for (const QString& step : steps.split(' ')) {
            if (step == "hold" || step == "taskhold") {
                DownloadKeeper::acquire(path, step == "taskhold" ? &task : nullptr);
                ++holds;
            } else if (step == "release" || step == "keep") {
                DownloadKeeper::release(path, step == "release");
                --holds;
            } else if (step == "begin") {
                DownloadKeeper::beginDownload(path);
                ++transfers;
            } else if (step == "end") {
                DownloadKeeper::endDownload(path);
                --transfers;
            } else if (step == "list") {
                DownloadKeeper::setListUses({{&otherTask, {path}}});
            } else if (step == "task") {
                DownloadKeeper::setListUses({{&task, {}}});
            } else if (step == "unlist") {
                DownloadKeeper::setListUses({});
            } else {
                QCOMPARE(step, QString("close"));
                DownloadKeeper::endListUses();
            }
        }
        QTEST(exists(path), "stays");
        QTEST(exists(note), "stays");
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
        QTest::newRow("nothing else uses it") << "" << true;
        QTest::newRow("another task may use it") << "other task" << false;
        QTest::newRow("held twice") << "second hold" << false;
        QTest::newRow("written") << "transfer" << false;
        QTest::newRow("the fresh name is taken") << "fresh taken" << false;
        QTest::newRow("empty") << "empty" << false;
    }

    void moveHeld()
    {
        QFETCH(QString, obstacle);
        QFETCH(bool, moved);
        const QString from = download("old");
        const QString to = download("fresh");
        const QByteArray bytes = obstacle == "empty" ? QByteArray() : QByteArray("kept bytes");
        QVERIFY(TestFiles::write(from, bytes));
        QVERIFY(TestFiles::write(DownloadKeeper::versionFileFor(from), "\"v1\""));
        DownloadKeeper::setListUses({{&task, {from}}});
        DownloadKeeper::acquire(from, &task);
        if (obstacle == "other task")
            DownloadKeeper::setListUses({{&task, {from}}, {&otherTask, {from}}});
        if (obstacle == "second hold")
            DownloadKeeper::acquire(from);
        if (obstacle == "transfer")
            DownloadKeeper::beginDownload(from);
        if (obstacle == "fresh taken")
            QVERIFY(TestFiles::write(to, "someone's"));

        QCOMPARE(DownloadKeeper::moveHeld(from, to, &task), moved);
        if (obstacle == "second hold")
            DownloadKeeper::release(from, false);
        if (obstacle == "transfer")
            DownloadKeeper::endDownload(from);
        if (obstacle == "fresh taken")
            QVERIFY(QFile::remove(to));
        QCOMPARE(TestFiles::read(from), bytes);
        if (moved) {
            QVERIFY(AppPaths::sameFile(from, to) || !exists(from));
            QCOMPARE(TestFiles::read(DownloadKeeper::versionFileFor(to)), QByteArray("\"v1\""));
            // The list goes on from the fresh name while the task holds it.
            DownloadKeeper::release(to, true);
            QVERIFY(exists(to));
            DownloadKeeper::setListUses({});
            QVERIFY(!exists(to) && !exists(DownloadKeeper::versionFileFor(to)));
        } else {
            DownloadKeeper::release(from, true);
            DownloadKeeper::setListUses({});
        }
        QVERIFY(!exists(from) && !exists(DownloadKeeper::versionFileFor(from)));
    }

    // Only the program's own names are ever cleared from the private folder, which may be
    // a folder of the user's.
    void ownNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("own");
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
    }

    void ownNames()
    {
        QFETCH(QString, name);
        QTEST(DownloadKeeper::isOwnName(name, "convert_md_*.dat"), "own");
    }
};

QTEST_GUILESS_MAIN(TestDownloadKeeper)
#include "tst_downloadkeeper.moc"
