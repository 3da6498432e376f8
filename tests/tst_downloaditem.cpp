#include "engine/config.h"
#include "player/playwidget.h"
#include "tests/support/desktoprecorder.h"
#include "tests/support/dialoganswer.h"
#include "tests/support/mediafixtures.h"
#include "tests/support/namedchild.h"
#include "tests/support/taskfixtures.h"
#include "tests/support/testmanagers.h"
#include "ui/downloaditem.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

#include <memory>

namespace {

// The button pictures, each a plain colour, so that a test can tell which one shows.
const QList<QPair<QString, QColor> > pictures = {
    {"play_btn_ico", Qt::red},      {"play_btn_ico_dis", Qt::darkRed},
    {"folder_btn_ico", Qt::green},  {"folder_btn_ico_dis", Qt::darkGreen},
    {"reload_btn_ico", Qt::blue},   {"cancel_btn_ico", Qt::yellow},
    {"cancel_btn_ico_dis", Qt::darkYellow},
};

// The picture a button shows in its current mode.
QString shownPicture(const QAbstractButton* button)
{
    const QIcon::Mode mode = button->isEnabled() ? QIcon::Normal : QIcon::Disabled;
    const QColor colour = button->icon().pixmap(16, mode).toImage().pixelColor(8, 8);
    for (const auto& picture : pictures) {
        if (picture.second == colour)
            return picture.first;
    }
    return "other";
}

// What a user reads in a tool tip.
QString toolTipText(const QString& toolTip)
{
    if (!Qt::mightBeRichText(toolTip))
        return toolTip;
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText();
}

} // namespace

class TestDownloadItem : public QObject
{
    Q_OBJECT

    QTemporaryDir workDir;
    QString startDir;
    std::unique_ptr<TestManagers> managers;
    std::unique_ptr<PlayWidget> panel;

    template <typename T>
    static T* child(const QWidget* row, const char* name)
    {
        return namedChild<T>(row, name);
    }

    static QAbstractButton* button(const QWidget* row, const char* name) { return child<QAbstractButton>(row, name); }

    static std::unique_ptr<DownloadItem> rowFor(const QSharedPointer<Task>& task)
    {
        std::unique_ptr<DownloadItem> row(new DownloadItem());
        row->setTask(task);
        row->setIndex(1);
        return row;
    }

private slots:
    void initTestCase()
    {
        // The rows load their pictures from "images/" in the working folder.
        QVERIFY(workDir.isValid());
        QVERIFY(QDir(workDir.path()).mkpath("images"));
        for (const auto& picture : pictures) {
            QImage image(16, 16, QImage::Format_ARGB32);
            image.fill(picture.second);
            QVERIFY(image.save(workDir.filePath("images/" + picture.first + ".png")));
        }
        startDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(workDir.path()));
        managers.reset(new TestManagers());
        panel.reset(new PlayWidget());
    }

    void cleanupTestCase()
    {
        panel.reset();
        managers.reset();
        QDir::setCurrent(startDir);
    }

    void init() { Config::instance()->remove_ignore = false; }

    void stateTable_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("quality");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("playEnabled");
        QTest::addColumn<QString>("playPicture");
        QTest::addColumn<bool>("folderEnabled");
        QTest::addColumn<QString>("folderPicture");
        QTest::addColumn<QString>("folderTip");

        for (const int quality : {int(Task::Normal), int(Task::Video)}) {
            const char* kind = quality == Task::Video ? "video" : "mp3";
            // A removed task leaves the play button as it was (a new row: enabled).
            QTest::addRow("removed, %s", kind) << 0 << quality << "Undefined Type" << true << "play_btn_ico"
                                               << false << "folder_btn_ico_dis" << "Open directory";
            QTest::addRow("waiting, %s", kind) << 1 << quality << "Wait" << false << "play_btn_ico_dis" << false
                                               << "folder_btn_ico_dis" << "Open directory";
            // No download yet: no progress.
            QTest::addRow("downloading, %s", kind) << 2 << quality << "0%" << false << "play_btn_ico_dis" << false
                                                   << "folder_btn_ico_dis" << "Open directory";
            // The reload picture has no disabled twin, and needs none.
            QTest::addRow("failed, %s", kind) << 3 << quality << "Error " << false << "play_btn_ico_dis" << true
                                              << "reload_btn_ico" << "Reload";
            QTest::addRow("downloaded, %s", kind) << 4 << quality << "Downloaded" << true << "play_btn_ico" << true
                                                  << "folder_btn_ico" << "Open directory";
        }
    }

    void stateTable()
    {
        QFETCH(int, state);
        QFETCH(int, quality);
        const auto row = rowFor(TaskFixtures::task("Song", state, quality));
        QTEST(child<QLabel>(row.get(), "label_status")->text(), "status");
        QTEST(button(row.get(), "btn_play")->isEnabled(), "playEnabled");
        QTEST(shownPicture(button(row.get(), "btn_play")), "playPicture");
        QTEST(button(row.get(), "btn_folder")->isEnabled(), "folderEnabled");
        QTEST(shownPicture(button(row.get(), "btn_folder")), "folderPicture");
        QTEST(button(row.get(), "btn_folder")->toolTip(), "folderTip");
        QVERIFY(button(row.get(), "btn_close")->isEnabled());
        QCOMPARE(child<QLabel>(row.get(), "label_quality")->text(), quality == Task::Video ? "Video" : "Normal");
        QCOMPARE(child<QLabel>(row.get(), "label_file_path")->text(),
                 quality == Task::Video ? "/music/Song.mp4" : "/music/Song.mp3");
    }

    // A task that found its name taken when it finished wrote under another: the row
    // shows the file that is there at its next refresh.
    void pathFollowsTheName()
    {
        const QSharedPointer<Task> task = TaskFixtures::task("Song", Task::Running);
        const auto row = rowFor(task);
        task->name = "Song 2";
        task->setState(Task::Finished);
        row->updateState();
        QCOMPARE(child<QLabel>(row.get(), "label_file_path")->text(), QString("/music/Song 2.mp3"));
        QVERIFY(child<QLabel>(row.get(), "label_file_path")->toolTip().contains("/music/Song 2.mp3"));
    }

    // The desktop's player opens a video, the file manager shows a finished file, and a
    // failed task goes back to waiting.
    void folderAndVideoButtons_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("quality");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("desktop");
        QTest::addColumn<int>("stateAfter");

        QTest::newRow("play a video") << 4 << int(Task::Video) << "btn_play"
                                      << QStringList{"openFile /my music/A song.mp4"} << 4;
        QTest::newRow("folder of an mp3") << 4 << int(Task::High) << "btn_folder"
                                          << QStringList{"showInFolder /my music/A song.mp3"} << 4;
        QTest::newRow("folder of a video") << 4 << int(Task::Video) << "btn_folder"
                                           << QStringList{"showInFolder /my music/A song.mp4"} << 4;
        QTest::newRow("reload") << 3 << int(Task::Low) << "btn_folder" << QStringList() << 1;
    }

    void folderAndVideoButtons()
    {
        QFETCH(int, state);
        QFETCH(int, quality);
        QFETCH(QString, button);
        DesktopRecorder desktop;
        const QSharedPointer<Task> task = TaskFixtures::task("Title", state, quality, "/my music", "A song");
        task->attempts = 3;
        const auto row = rowFor(task);
        QTest::mouseClick(child<QPushButton>(row.get(), qPrintable(button)), Qt::LeftButton);
        QTEST(desktop.calls, "desktop");
        QTEST(task->lockedState(), "stateAfter");
        QCOMPARE(task->attempts, state == Task::Failed ? 0 : 3);
        // A video is not played here: its button stays as it was.
        QVERIFY(this->button(row.get(), "btn_play")->isEnabled() == (state == Task::Finished));

        if (state == Task::Failed) {
            // Reloaded: waiting, nothing to press, and the tool tip left as it was.
            row->updateState();
            QCOMPARE(child<QLabel>(row.get(), "label_status")->text(), QString("Wait"));
            QVERIFY(!this->button(row.get(), "btn_folder")->isEnabled());
            QCOMPARE(shownPicture(this->button(row.get(), "btn_folder")), QString("folder_btn_ico_dis"));
            QCOMPARE(this->button(row.get(), "btn_folder")->toolTip(), QString("Reload"));
        }
    }

    // "Reload" pressed from the keyboard goes out of use; the keyboard doesn't move on to
    // the row's remove button, where a second press would remove the task.
    void reloadKeepsTheKeyboardOffRemove()
    {
        const QSharedPointer<Task> task = TaskFixtures::task("Title", Task::Failed, Task::Low);
        const auto row = rowFor(task);
        row->show();
        QApplication::setActiveWindow(row.get());
        QVERIFY(QTest::qWaitForWindowActive(row.get()));
        QAbstractButton* reload = button(row.get(), "btn_folder");
        reload->setFocus();
        QVERIFY(reload->hasFocus());
        QTest::keyClick(reload, Qt::Key_Space);
        row->updateState();
        QCOMPARE(task->lockedState(), int(Task::Waiting));
        QVERIFY(!button(row.get(), "btn_close")->hasFocus());
    }

    // A finished MP3 plays in the player panel; its button waits for the next refresh.
    void playsAnMp3()
    {
        QVERIFY(MediaFixtures::toneAudio(workDir.filePath("Tone.mp3"), 1.0));
        const auto row = rowFor(TaskFixtures::task("Tone <i>title</i>", Task::Finished, Task::High, workDir.path(),
                                                   "Tone"));
        QTest::mouseClick(child<QPushButton>(row.get(), "btn_play"), Qt::LeftButton);
        QVERIFY(!button(row.get(), "btn_play")->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(panel->findChild<QLabel*>("music_title")->text(), QString("Tone <i>title</i>"),
                                  5000);
        row->updateState();
        QVERIFY(button(row.get(), "btn_play")->isEnabled());
        panel->stop();
    }

    // Titles and paths come from pages and users: never markup, in the row or its tool tips.
    void titleIsPlainText()
    {
        const auto row = rowFor(TaskFixtures::task("<b>x</b>", Task::Finished, Task::Normal, "/a<br>b", "<i>y</i>"));
        for (const char* name : {"label_title", "label_file_path"}) {
            const QLabel* label = child<QLabel>(row.get(), name);
            QCOMPARE(label->textFormat(), Qt::PlainText);
            QCOMPARE(toolTipText(label->toolTip()), label->text());
        }
        QCOMPARE(child<QLabel>(row.get(), "label_title")->text(), QString("<b>x</b>"));
        QCOMPARE(child<QLabel>(row.get(), "label_file_path")->text(), QString("/a<br>b/<i>y</i>.mp3"));
    }

    // A title or path longer than its column is shortened with an ellipsis (the title at
    // its end, the path in its middle, so that the file name shows), never cut through a
    // letter; the tool tip holds it whole, and a wider row shows more of it again.
    void longTextsAreShortened()
    {
        const QString title = "A title as long as a page would give it " + QString(40, QChar(0x0416)) + " <end>";
        const QString dir = "/home/someone/music/" + QString(60, 'd');
        const auto row = rowFor(TaskFixtures::task(title, Task::Finished, Task::Normal, dir, "A song"));
        row->resize(539, 38);
        row->show();
        QVERIFY(QTest::qWaitForWindowExposed(row.get()));
        const QLabel* titleLabel = child<QLabel>(row.get(), "label_title");
        const QLabel* pathLabel = child<QLabel>(row.get(), "label_file_path");
        const QString ellipsis(QChar(0x2026));
        for (const QLabel* label : {titleLabel, pathLabel}) {
            QVERIFY2(label->text().contains(ellipsis), qPrintable(label->text()));
            QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width());
        }
        QVERIFY(titleLabel->text().startsWith("A title"));
        QVERIFY(pathLabel->text().startsWith("/home") && pathLabel->text().endsWith(".mp3"));
        QCOMPARE(toolTipText(titleLabel->toolTip()), title);
        QCOMPARE(toolTipText(pathLabel->toolTip()), dir + "/A song.mp3");

        row->resize(3000, 38);
        QTRY_COMPARE(titleLabel->text(), title);
        QCOMPARE(pathLabel->text(), dir + "/A song.mp3");
        row->resize(539, 38);
        QTRY_VERIFY(titleLabel->text().contains(ellipsis));
    }

    void remove_data()
    {
        QTest::addColumn<bool>("ignore");
        QTest::addColumn<QStringList>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("removed");
        QTest::addColumn<bool>("ignoreAfter");

        QTest::newRow("yes") << false << QStringList{"pushButton_2"} << true << true << false;
        QTest::newRow("cancel") << false << QStringList{"pushButton"} << true << false << false;
        QTest::newRow("don't show again, cancel") << false << QStringList{"ignore_cb", "pushButton"} << true
                                                  << false << true;
        QTest::newRow("question switched off") << true << QStringList() << false << true << true;
    }

    void remove()
    {
        QFETCH(bool, ignore);
        QFETCH(QStringList, answer);
        Config::instance()->remove_ignore = ignore;
        const QSharedPointer<Task> task = TaskFixtures::task("Song", Task::Finished);
        const auto row = rowFor(task);
        DialogAnswer answering(answer);
        QTest::mouseClick(child<QPushButton>(row.get(), "btn_close"), Qt::LeftButton);
        QTEST(answering.answered, "asked");
        QTEST(task->lockedState() == Task::Removed, "removed");
        QTEST(Config::instance()->remove_ignore, "ignoreAfter");
    }
};

QTEST_MAIN(TestDownloadItem)
#include "tst_downloaditem.moc"
