#include "engine/config.h"
#include "engine/hosts.h"
#include "engine/parsersfactory.h"
#include "engine/taskmanager.h"
#include "player/playwidget.h"
#include "tests/support/desktoprecorder.h"
#include "tests/support/dialoganswer.h"
#include "tests/support/mediafixtures.h"
#include "tests/support/testfiles.h"
#include "tests/support/testmanagers.h"
#include "tests/support/testmouse.h"
#include "tests/support/testpages.h"
#include "tests/support/testserver.h"
#include "ui/closedialog.h"
#include "ui/customtitle.h"
#include "ui/downloaddialog.h"
#include "ui/downloaditem.h"
#include "ui/downloadview.h"
#include "ui/fontsubstitution.h"
#include "ui/maintabwidget.h"
#include "ui/mainwindow.h"
#include "ui/optionswidget.h"
#include "ui/updateversiondialog.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFontInfo>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSharedMemory>
#include <QTabBar>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

// Counts the paint events of the objects it filters.
class PaintCounter : public QObject
{
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::Paint;
        return false;
    }
};

// The main window on the offscreen platform, with the real managers.
class TestMainWindow : public QObject
{
    Q_OBJECT

    TestManagers* managers = nullptr;
    // Every page the window fetches goes through it as through a proxy, which records
    // each address whole; nothing leaves the machine.
    TestServer proxy;

    template <typename T>
    static T* child(QWidget* window, const char* name)
    {
        T* found = window->findChild<T*>(name);
        if (!found)
            qWarning("no %s", name);
        return found;
    }

    // Leaves one task in each of the given states in the task list, and no other.
    static void useTasks(const QList<int>& states)
    {
        TaskManager* manager = TaskManager::instance();
        for (const QSharedPointer<Task>& task : manager->tasks(-1))
            task->remove();
        manager->tasks(-1);
        for (int state : states) {
            manager->addTask(FormatInfo(), "task", QDir::tempPath(), Task::Normal);
            manager->tasks(Task::Waiting).last()->setState(state);
        }
    }

    // "/tone.html" on the proxy: a page with a one-second video, made at its first use.
    bool serveTonePage()
    {
        const QString video = proxy.root() + "/tone.mp4";
        return (QFile::exists(video) || MediaFixtures::toneVideoMp4(video, 1.0))
            && TestFiles::write(proxy.root() + "/tone.html", TestPages::withVideo("Tone", proxy.url("/tone.mp4")));
    }

    static QString caption(MainWindow& window)
    {
        return child<QTabWidget>(&window, "main_tab")->tabText(1);
    }

    // Runs answer on the first modal dialog that opens while call() runs; false when none
    // did. A dialog the answer leaves open is ended.
    static bool withModal(const std::function<void()>& call, const std::function<void(QDialog*)>& answer)
    {
        DialogAnswer answering([&answer](QDialog* dialog) {
            answer(dialog);
            if (dialog->isVisible())
                dialog->reject();
        });
        call();
        QCoreApplication::processEvents();
        return answering.answered;
    }

private slots:
    void initTestCase()
    {
        FontSubstitution::install();
        managers = new TestManagers();
        QVERIFY(proxy.start());
        qputenv("http_proxy", proxy.url("").toUtf8());
    }

    void cleanupTestCase()
    {
        useTasks({});
        delete managers;
    }

    void init()
    {
        Config::instance()->close_ignore = false;
        Config::instance()->auto_find_ignore = false;
        useTasks({});
    }

    // The form builds every page with the program's own widgets in their places.
    void formHoldsItsWidgets()
    {
        MainWindow window;
        QCOMPARE(MainWindow::instance(), &window);
        QCOMPARE(window.size(), QSize(800, 480));
        QCOMPARE(window.minimumSize(), QSize(800, 480));
        QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);
        auto* tabs = child<MainTabWidget>(&window, "main_tab");
        QVERIFY(tabs);
        QCOMPARE(tabs->count(), 3);
        QCOMPARE(tabs->widget(0)->objectName(), QString("page"));
        QCOMPARE(tabs->widget(1)->objectName(), QString("page_downloads"));
        QCOMPARE(tabs->widget(2)->objectName(), QString("page_options_back"));
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(tabs->tabText(0), QString("Main"));
        QCOMPARE(tabs->tabText(2), QString("Options"));
        QVERIFY(child<CustomTitle>(&window, "title"));
        QVERIFY(child<DownloadDialog>(&window, "download_widget"));
        QVERIFY(child<DownloadView>(&window, "download_view"));
        QVERIFY(child<OptionsWidget>(&window, "page_options"));
        auto* player = child<PlayWidget>(&window, "player_widget");
        QVERIFY(player);
        QCOMPARE(player->parentWidget()->objectName(), QString("player_widget_back"));
        QVERIFY(!player->isEnabled());
        QCOMPARE(window.findChild<CustomTitle*>("title")->findChild<QLabel*>("label")->text(),
                 QString("Quillmoor v1.01"));
        for (const char* name : {"search_widget", "fan_widget", "widget"})
            QVERIFY(child<QWidget>(&window, name));
        for (const char* name : {"btn_fb_fan", "btn_tw_fan", "btn_more_programs_2", "btn_twitter", "btn_facebook"})
            QVERIFY(child<QPushButton>(&window, name));
        // The clear button sits inside the address field; the download page waits hidden.
        QCOMPARE(child<QPushButton>(&window, "btn_clear")->parentWidget(), child<QLineEdit>(&window, "search_text"));
        QVERIFY(child<DownloadDialog>(&window, "download_widget")->isHidden());
    }

    // The forms' Windows fonts come out as their free stand-ins, the heavy one in bold.
    void fontsMapToFreeFaces()
    {
        MainWindow window;
        const QFontInfo frame(child<QWidget>(&window, "centralWidget")->font());
        QCOMPARE(frame.family(), QString("Liberation Sans"));
        QVERIFY(frame.bold());
        QCOMPARE(QFontInfo(child<QLabel>(&window, "label_5")->font()).family(), QString("DejaVu Sans"));
        QCOMPARE(QFontInfo(child<CustomTitle>(&window, "title")->findChild<QLabel*>("label")->font()).family(),
                 QString("DejaVu Sans"));
    }

    // With nothing to do, the window's timers paint nothing, on any page: the downloads
    // tab keeps its caption untouched while the count of its tasks stays the same. (The
    // caret of a field with the keyboard blinks, as in any program: the keyboard is taken
    // away here.)
    void idleTicksPaintNothing()
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* tabs = child<MainTabWidget>(&window, "main_tab");
        for (int page = 0; page < tabs->count(); ++page) {
            tabs->setCurrentIndex(page);
            if (QWidget* focus = QApplication::focusWidget())
                focus->clearFocus();
            QTest::qWait(300);
            PaintCounter paints;
            qApp->installEventFilter(&paints);
            QTest::qWait(1100);
            qApp->removeEventFilter(&paints);
            QVERIFY2(paints.count == 0, qPrintable(QString("%1 paints on page %2").arg(paints.count).arg(page)));
        }
    }

    // A shown window takes typing in its address field at once.
    void addressFieldHasTheKeyboardAtStart()
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCOMPARE(QApplication::focusWidget(), child<QLineEdit>(&window, "search_text"));
    }

    // Find and clear are enabled exactly while the address field holds text.
    void searchButtonsFollowTheText()
    {
        MainWindow window;
        auto* text = child<QLineEdit>(&window, "search_text");
        auto* find = child<QPushButton>(&window, "start_search_btn");
        auto* clear = child<QPushButton>(&window, "btn_clear");
        QVERIFY(!find->isEnabled() && !clear->isEnabled());
        QTest::keyClick(text, Qt::Key_H);
        QVERIFY(find->isEnabled() && clear->isEnabled());
        QTest::keyClick(text, Qt::Key_Backspace);
        QVERIFY(!find->isEnabled() && !clear->isEnabled());
    }

    // A search shows the download page and holds the controls until the page check has
    // ended; a check refused meanwhile leaves the page as it is.
    void searchHoldsTheControlsUntilItEnds()
    {
        MainWindow window;
        window.show();
        auto* text = child<QLineEdit>(&window, "search_text");
        auto* find = child<QPushButton>(&window, "start_search_btn");
        auto* page = child<DownloadDialog>(&window, "download_widget");
        int ended = 0;
        QMetaObject::Connection counting = connect(ParsersFactory::instance(), &ParsersFactory::signal_check_end,
                                                   [&ended] { ++ended; });
        text->setText("http://127.0.0.1:9/page.html");
        QTest::keyClick(text, Qt::Key_Return);
        QVERIFY(page->isVisible());
        QVERIFY(!text->isEnabled() && !find->isEnabled());
        QVERIFY(!child<QWidget>(&window, "fan_widget")->isVisible());
        QVERIFY(!child<QWidget>(&window, "label_example")->isVisible());

        // The controls back before the factory has reported: its check refuses a new
        // search, and the page keeps its controls and panels as they are.
        emit page->signal_end();
        QVERIFY(text->isEnabled() && find->isEnabled());
        if (ended == 0) {
            QTest::mouseClick(find, Qt::LeftButton);
            QVERIFY(text->isEnabled() && find->isEnabled());
        }
        QTRY_COMPARE_WITH_TIMEOUT(ended, 1, 20000);
        disconnect(counting);

        emit page->signal_download();
        QVERIFY(page->isHidden());
        QVERIFY(child<QWidget>(&window, "fan_widget")->isVisible());
        QVERIFY(child<QWidget>(&window, "label_example")->isVisible());
    }

    void hitTestFindsTheFrameEdges_data()
    {
        QTest::addColumn<QPoint>("offset");  // from the window's top-left corner
        QTest::addColumn<int>("edge");
        // The window is 800 x 480: right is x 799, bottom is y 479.
        QTest::newRow("top band") << QPoint(50, 3) << 6;
        QTest::newRow("below the top band") << QPoint(50, 7) << 0;
        QTest::newRow("top-left") << QPoint(9, 9) << 1;
        QTest::newRow("top-right") << QPoint(790, 9) << 2;
        QTest::newRow("bottom-right") << QPoint(799, 479) << 3;
        QTest::newRow("bottom-left") << QPoint(0, 470) << 4;
        QTest::newRow("left") << QPoint(9, 240) << 5;
        QTest::newRow("inside the left margin's end") << QPoint(10, 240) << 0;
        QTest::newRow("right") << QPoint(796, 240) << 7;
        QTest::newRow("bottom") << QPoint(400, 470) << 8;
        QTest::newRow("middle") << QPoint(400, 240) << 0;
    }

    void hitTestFindsTheFrameEdges()
    {
        QFETCH(QPoint, offset);
        QFETCH(int, edge);
        MainWindow window;
        window.setGeometry(100, 50, 800, 480);
        QCOMPARE(window.hitTest(window.geometry().topLeft() + offset), edge);
    }

    // A drag on the left edge resizes from the left and stops at the minimum width; the
    // edge zones show resize cursors.
    // Centring keeps the whole window on the screen's free area; a window larger than the
    // area (a scaled display) starts at its top-left corner, its title bar on the screen.
    void centringKeepsTheWindowOnTheScreen_data()
    {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QPoint>("place");
        QTest::newRow("fits") << QSize(800, 480) << QRect(0, 0, 1280, 900) << QPoint(240, 210);
        QTest::newRow("fits exactly") << QSize(800, 480) << QRect(0, 0, 800, 480) << QPoint(0, 0);
        QTest::newRow("second screen, panel on top") << QSize(800, 480) << QRect(1280, 30, 1920, 1050)
                                                     << QPoint(1840, 315);
        QTest::newRow("twice the scale") << QSize(800, 480) << QRect(0, 0, 640, 450) << QPoint(0, 0);
        QTest::newRow("larger, panel on top") << QSize(800, 480) << QRect(0, 24, 640, 426) << QPoint(0, 24);
        QTest::newRow("too narrow only") << QSize(800, 480) << QRect(0, 0, 640, 900) << QPoint(0, 210);
        QTest::newRow("too low only") << QSize(800, 480) << QRect(100, 0, 1280, 400) << QPoint(340, 0);
        QTest::newRow("left of the first screen") << QSize(800, 480) << QRect(-640, 0, 640, 450) << QPoint(-640, 0);
    }

    void centringKeepsTheWindowOnTheScreen()
    {
        QFETCH(QSize, frame);
        QFETCH(QRect, area);
        QFETCH(QPoint, place);
        QCOMPARE(MainWindow::centredPlace(frame, area), place);
    }

    void leftEdgeDragStopsAtTheMinimumWidth()
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.setGeometry(0, 50, 900, 480);
        QTRY_COMPARE(window.geometry(), QRect(0, 50, 900, 480));
        const int right = window.geometry().right();

        QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, QPoint(3, 240));
        TestMouse::move(&window, QPoint(50, 240));
        QCOMPARE(window.geometry().left(), 50);
        QCOMPARE(window.geometry().right(), right);
        QCOMPARE(window.cursor().shape(), Qt::SizeHorCursor);
        TestMouse::move(&window, QPoint(300, 240));
        QCOMPARE(window.geometry().left(), right - window.minimumWidth());
        QCOMPARE(window.geometry().right(), right);
        QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, window.mapFromGlobal(QPoint(300, 290)));

        // Released: moves change nothing, and the arrow comes back inside.
        const QRect after = window.geometry();
        TestMouse::move(&window, QPoint(400, 240), Qt::NoButton);
        QCOMPARE(window.geometry(), after);
        QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
    }

    // The downloads tab counts the waiting and downloading tasks, with dots that cycle from
    // two on the first tick; the tab keeps its width through the cycle, so the tab beside
    // it stays in place.
    void downloadsCaptionCountsUnfinishedTasks()
    {
        // Not shown: no tick of the window's own comes between these.
        MainWindow window;
        useTasks({Task::Waiting, Task::Running, Task::Finished});
        const QTabBar* bar = child<QTabWidget>(&window, "main_tab")->tabBar();
        QStringList captions;
        QSet<int> optionsTabPlaces;
        for (int i = 0; i < 4; ++i) {
            window.slot_downlad_timer_tick2();
            captions << caption(window);
            optionsTabPlaces << bar->tabRect(2).left();
        }
        QCOMPARE(captions, QStringList({"Downloaded  ( 2..  )", "Downloaded  ( 2... )", "Downloaded  ( 2.   )",
                                        "Downloaded  ( 2..  )"}));
        QCOMPARE(optionsTabPlaces.size(), 1);

        useTasks({Task::Finished, Task::Failed});
        window.slot_downlad_timer_tick2();
        QCOMPARE(caption(window), QString("Downloaded"));
    }

    // The list is not refreshed while nobody sees it; the moment it is back in sight it
    // shows the tasks as they are, not as they were when it went.
    void listInSightAgainIsCurrent_data()
    {
        QTest::addColumn<QString>("outOfSight");
        QTest::newRow("window hidden") << "hidden";
        QTest::newRow("window minimised") << "minimised";
    }

    void listInSightAgainIsCurrent()
    {
        QFETCH(QString, outOfSight);
        // Running without a thread: the start tick has nothing to start.
        useTasks({Task::Running});
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        child<QTabWidget>(&window, "main_tab")->setCurrentIndex(1);
        const QList<DownloadItem*> rows = window.findChildren<DownloadItem*>();
        QCOMPARE(rows.size(), 1);
        const QLabel* status = child<QLabel>(rows.first(), "label_status");
        QCOMPARE(status->text(), QString("0%"));

        if (outOfSight == "hidden")
            window.hide();
        else
            window.showMinimized();
        TaskManager::instance()->tasks(-1).first()->setState(Task::Finished);
        window.slot_downlad_timer_tick();
        QCOMPARE(status->text(), QString("0%"));
        window.showNormal();
        QCOMPARE(status->text(), QString("Downloaded"));
    }

    void closeAsksWhileTasksRemain_data()
    {
        QTest::addColumn<int>("taskState");  // -1: no task
        QTest::addColumn<bool>("closeIgnore");
        QTest::addColumn<QString>("answer");  // what the user does with the question
        QTest::addColumn<bool>("tick");       // "Don't show again"
        QTest::addColumn<bool>("asked");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<bool>("closeIgnoreAfter");

        QTest::newRow("no task") << -1 << false << "" << false << false << "closed" << false;
        QTest::newRow("no task, ignore") << -1 << true << "" << false << false << "closed" << true;
        QTest::newRow("waiting, ignore") << int(Task::Waiting) << true << "" << false << false << "closed" << true;
        QTest::newRow("downloading, ignore") << int(Task::Running) << true << "" << false << false << "closed" << true;
        QTest::newRow("finished only") << int(Task::Finished) << false << "" << false << false << "closed" << false;
        QTest::newRow("waiting, yes") << int(Task::Waiting) << false << "pushButton_2" << false << true << "closed" << false;
        QTest::newRow("waiting, yes ticked") << int(Task::Waiting) << false << "pushButton_2" << true << true << "closed" << true;
        QTest::newRow("waiting, minimize ticked") << int(Task::Waiting) << false << "pushButton" << true << true << "minimized" << true;
        QTest::newRow("downloading, minimize") << int(Task::Running) << false << "pushButton" << false << true << "minimized" << false;
        QTest::newRow("downloading, cancel ticked") << int(Task::Running) << false << "pushButton_3" << true << true << "open" << false;
        QTest::newRow("downloading, title close") << int(Task::Running) << false << "btn_close" << true << true << "open" << false;
        QTest::newRow("downloading, escape") << int(Task::Running) << false << "escape" << true << true << "open" << false;
    }

    // Closing asks only while tasks wait or download and the question is on; the answer
    // closes, minimises (no tray here) or does nothing, and "Yes" and "Minimize" store
    // the box.
    void closeAsksWhileTasksRemain()
    {
        QFETCH(int, taskState);
        QFETCH(bool, closeIgnore);
        QFETCH(QString, answer);
        QFETCH(bool, tick);
        QFETCH(bool, asked);
        QFETCH(QString, outcome);
        QFETCH(bool, closeIgnoreAfter);

        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        useTasks(taskState < 0 ? QList<int>() : QList<int>{taskState});
        Config::instance()->close_ignore = closeIgnore;

        const bool seen = withModal([&] { window.requestClose(); }, [&](QDialog* dialog) {
            QVERIFY(qobject_cast<CloseDialog*>(dialog));
            QCOMPARE(dialog->parentWidget(), &window);
            QVERIFY(dialog->windowFlags() & Qt::FramelessWindowHint);
            dialog->findChild<QCheckBox*>("close_cb")->setChecked(tick);
            if (answer == "escape")
                QTest::keyClick(dialog, Qt::Key_Escape);
            else
                QTest::mouseClick(dialog->findChild<QPushButton*>(answer), Qt::LeftButton);
        });
        QCOMPARE(seen, asked);
        const QString state = !window.isVisible() ? "closed" : window.isMinimized() ? "minimized" : "open";
        QCOMPARE(state, outcome);
        QCOMPARE(Config::instance()->close_ignore, closeIgnoreAfter);
    }

    // The tray's Exit while the question is open brings no second question.
    void exitWhileAskingAsksOnce()
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        useTasks({Task::Waiting});
        int questions = 0;
        const bool seen = withModal([&] { window.requestClose(); }, [&](QDialog* dialog) {
            // A second question would block here: answer it at once and count it.
            QTimer second;
            connect(&second, &QTimer::timeout, [&] {
                QWidget* modal = QApplication::activeModalWidget();
                if (modal && modal != dialog && qobject_cast<CloseDialog*>(modal)) {
                    ++questions;
                    modal->close();
                }
            });
            second.start(10);
            window.slot_action_exit();
            QCoreApplication::processEvents();
            questions += window.findChildren<CloseDialog*>().size();
            QCOMPARE(QApplication::activeModalWidget(), dialog);
            QTest::mouseClick(dialog->findChild<QPushButton*>("pushButton_3"), Qt::LeftButton);
        });
        QVERIFY(seen);
        QCOMPARE(questions, 1);
        QVERIFY(window.isVisible());

        // Without a task to lose, Exit closes at once.
        useTasks({});
        window.slot_action_exit();
        QVERIFY(!window.isVisible());
    }

    // A later start's request brings the window back and is reset; while a question is
    // open, the question comes forward, not the window over it.
    void showRequestBringsTheWindowForward()
    {
        MainWindow window;
        QSharedMemory segment("tst_mainwindow-" + QString::number(QCoreApplication::applicationPid()));
        QVERIFY2(segment.create(16), qPrintable(segment.errorString()));
        auto request = [&segment](qint32 value) {
            segment.lock();
            *static_cast<qint32*>(segment.data()) = value;
            segment.unlock();
        };
        auto pending = [&segment] {
            segment.lock();
            const qint32 value = *static_cast<const qint32*>(segment.data());
            segment.unlock();
            return value;
        };
        window.sharedMemory = &segment;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.showMinimized();
        QTRY_VERIFY(window.isMinimized());

        request(1);
        window.slot_downlad_timer_tick2();
        QCOMPARE(pending(), 0);
        QTRY_VERIFY(!window.isMinimized());
        QVERIFY(window.isVisible());

        useTasks({Task::Running});
        QWidget* activeDuringQuestion = nullptr;
        QDialog* question = nullptr;
        const bool seen = withModal([&] { window.requestClose(); }, [&](QDialog* dialog) {
            question = dialog;
            QVERIFY(QTest::qWaitForWindowActive(dialog));
            request(1);
            window.slot_downlad_timer_tick2();
            QCoreApplication::processEvents();
            activeDuringQuestion = QApplication::activeWindow();
            QTest::mouseClick(dialog->findChild<QPushButton*>("pushButton_3"), Qt::LeftButton);
        });
        QVERIFY(seen);
        QCOMPARE(activeDuringQuestion, question);
        QCOMPARE(pending(), 0);

        // Behind the update dialog at start-up the window stays hidden: the dialog comes
        // forward, so that choosing to update still ends the program.
        window.hide();
        UpdateVersionDialog update(&window);
        update.show();
        request(1);
        window.slot_downlad_timer_tick2();
        QCOMPARE(pending(), 0);
        QVERIFY(!window.isVisible());
        QVERIFY(update.isVisible());
    }

    // The clipboard starts one search per new video address, none while a search runs
    // (the address waits for its end) and none with the watch switched off.
    void clipboardStartsOneSearchPerAddress()
    {
        MainWindow window;
        window.show();
        auto* text = child<QLineEdit>(&window, "search_text");
        auto* page = child<DownloadDialog>(&window, "download_widget");
        QSignalSpy begun(ParsersFactory::instance(), &ParsersFactory::signal_check_begin);
        int ended = 0;
        QMetaObject::Connection counting = connect(ParsersFactory::instance(), &ParsersFactory::signal_check_end,
                                                   [&ended] { ++ended; });
        auto endSearch = [&] {
            QTRY_COMPARE_WITH_TIMEOUT(ended, begun.count(), 20000);
            if (!text->isEnabled())
                emit page->signal_end();
        };
        const QString first = "http://videos.example/watch?v=aaaaaaaaaaa";
        const QString second = "http://videos.example/watch?v=bbbbbbbbbbb";
        const QString watch = "http://www.videos.example/watch?v=";
        QClipboard* clipboard = QApplication::clipboard();

        child<QTabWidget>(&window, "main_tab")->setCurrentIndex(2);
        clipboard->setText(first);
        window.slot_downlad_timer_tick2();
        QCOMPARE(begun.count(), 1);
        QCOMPARE(text->text(), watch + "aaaaaaaaaaa");
        QCOMPARE(text->selectedText(), text->text());
        QCOMPARE(child<QTabWidget>(&window, "main_tab")->currentIndex(), 0);

        // A new address during the search waits for its end.
        clipboard->setText(second);
        window.slot_downlad_timer_tick2();
        QCOMPARE(begun.count(), 1);
        QCOMPARE(text->text(), watch + "aaaaaaaaaaa");
        endSearch();
        window.slot_downlad_timer_tick2();
        QCOMPARE(begun.count(), 2);
        QCOMPARE(text->text(), watch + "bbbbbbbbbbb");
        endSearch();

        // The same address again, and a text that names no video, start nothing.
        clipboard->setText(second);
        window.slot_downlad_timer_tick2();
        clipboard->setText("just some words");
        window.slot_downlad_timer_tick2();
        QCOMPARE(begun.count(), 2);

        // Nothing starts behind an open question; the address waits for its answer.
        useTasks({Task::Waiting});
        const bool asked = withModal([&] { window.requestClose(); }, [&](QDialog* dialog) {
            clipboard->setText(first);
            window.slot_downlad_timer_tick2();
            QCOMPARE(begun.count(), 2);
            QTest::mouseClick(dialog->findChild<QPushButton*>("pushButton_3"), Qt::LeftButton);
        });
        QVERIFY(asked);
        window.slot_downlad_timer_tick2();
        QCOMPARE(begun.count(), 3);
        QCOMPARE(text->text(), watch + "aaaaaaaaaaa");
        endSearch();

        // An address copied while the watch is off is taken up once it is on again.
        Config::instance()->auto_find_ignore = true;
        clipboard->setText(second + "x");
        window.slot_downlad_timer_tick2();
        window.slot_downlad_timer_tick2();
        QCOMPARE(begun.count(), 3);
        Config::instance()->auto_find_ignore = false;
        window.slot_downlad_timer_tick2();
        QCOMPARE(begun.count(), 4);
        QCOMPARE(text->text(), watch + "bbbbbbbbbbbx");
        endSearch();
        disconnect(counting);
    }

    // A text on the clipboard only ever makes the window search the video service, at
    // the address it rebuilds for the video: never the text itself, which may point at
    // any host, a private page and its secrets included.
    void clipboardFetchesOnlyTheService_data()
    {
        QTest::addColumn<QString>("copied");
        // What the address field shows and the search fetches; empty when nothing.
        QTest::addColumn<QString>("fetched");
        const QString watch = "http://www.videos.example/watch?v=";
        QTest::newRow("watch mentioned in a private page's query")
            << "http://127.0.0.1/private/account.html?token=SECRET&next=/watch?v=x" << watch + "x";
        QTest::newRow("another host's watch page") << proxy.url("/watch?v=Other1&sid=S") << watch + "Other1";
        QTest::newRow("encoded in a local page's address")
            << proxy.url("/login%3Fnext%3D/watch%3Fv%3DEnc_2%26key%3DK") << watch + "Enc_2";
        QTest::newRow("the service, blanks around") << "  videos.example/watch?v=A-1&list=L \n" << watch + "A-1";
        QTest::newRow("the service's embed address") << "https://videos.example/v/EMB?autoplay=1" << watch + "EMB";
        QTest::newRow("the service's user page") << "http://www.videos.example/user/some_one?x=1"
                                                 << "http://videos.example/user/some_one";
        QTest::newRow("user page leading on to another page")
            << "http://videos.example/user/bob/../../internal/admin?token=1" << "";
        QTest::newRow("user page on a look-alike host") << "http://videos-example/user/some_one" << "";
        QTest::newRow("a sentence") << "meet at noon" << "";
    }

    void clipboardFetchesOnlyTheService()
    {
        QFETCH(QString, copied);
        QFETCH(QString, fetched);
        proxy.clearRequests();
        MainWindow window;
        window.show();
        QSignalSpy begun(ParsersFactory::instance(), &ParsersFactory::signal_check_begin);
        QSignalSpy ended(ParsersFactory::instance(), &ParsersFactory::signal_check_end);
        QApplication::clipboard()->setText(copied);
        window.slot_downlad_timer_tick2();

        QCOMPARE(child<QLineEdit>(&window, "search_text")->text(), fetched);
        QCOMPARE(begun.count(), fetched.isEmpty() ? 0 : 1);
        QStringList addresses;
        if (!fetched.isEmpty()) {
            QCOMPARE(ParsersFactory::instance()->address, fetched);
            QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 20000);
        }
        for (const QJsonValue request : proxy.requests())
            addresses << request.toObject().value("path").toString();
        addresses.removeDuplicates();
        QCOMPARE(addresses, fetched.isEmpty() ? QStringList() : QStringList{fetched});
    }

    // After "Download", and after a check that found nothing, the keyboard is back in the
    // address field with the last address selected: the next one is typed straight in.
    void keyboardReturnsToTheAddress()
    {
        QVERIFY(serveTonePage());
        Config::instance()->download_dir = QDir::tempPath();
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto* field = child<QLineEdit>(&window, "search_text");
        auto* download = child<QPushButton>(&window, "ok_btn");
        // Keys go where the keyboard is, as a user's do.
        auto type = [](const QString& keys) {
            if (QWidget* focused = QApplication::focusWidget())
                QTest::keyClicks(focused, keys);
        };
        auto pressReturn = [] {
            if (QWidget* focused = QApplication::focusWidget())
                QTest::keyClick(focused, Qt::Key_Return);
        };

        type(proxy.url("/nothing.html"));
        pressReturn();
        QTRY_VERIFY_WITH_TIMEOUT(field->isEnabled(), 20000);
        QCOMPARE(QApplication::focusWidget(), field);
        type(proxy.url("/tone.html"));
        QCOMPARE(field->text(), proxy.url("/tone.html"));

        pressReturn();
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), download, 20000);
        pressReturn();
        QCOMPARE(TaskManager::instance()->tasks(-1).size(), 1);
        QCOMPARE(QApplication::focusWidget(), field);
        type("next");
        QCOMPARE(field->text(), QString("next"));
        useTasks({});
    }

    // A check that ends while another page is shown leaves the keyboard where the user
    // has put it there: nothing out of sight takes the keys, neither the address nor the
    // download page's "Download", whatever the check found.
    void keyboardStaysOnTheShownPage_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("tab");
        QTest::newRow("nothing found, options") << "/nothing.html" << 2;
        QTest::newRow("a video, options") << "/tone.html" << 2;
        QTest::newRow("a video, downloads") << "/tone.html" << 1;
    }

    void keyboardStaysOnTheShownPage()
    {
        QFETCH(QString, page);
        QFETCH(int, tab);
        QVERIFY(serveTonePage());
        Config::instance()->download_dir = QDir::tempPath();
        useTasks({Task::Finished});
        DesktopRecorder desktop;
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto* field = child<QLineEdit>(&window, "search_text");
        auto* tabs = child<QTabWidget>(&window, "main_tab");
        field->setText(proxy.url(page));
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(!field->isEnabled());
        tabs->setCurrentIndex(tab);
        QWidget* chosen = tab == 2 ? static_cast<QWidget*>(child<QCheckBox>(&window, "auto_find_ignore_cb"))
                                   : window.findChild<DownloadView*>()->findChild<QPushButton*>("btn_folder");
        QVERIFY(chosen && chosen->isVisible());
        chosen->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), chosen);

        QTRY_VERIFY_WITH_TIMEOUT(field->isEnabled(), 20000);
        // A key goes where the keyboard is, as a user's does.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(TaskManager::instance()->tasks(-1).size(), 1);
        QCOMPARE(QApplication::focusWidget(), chosen);
        // Back home, the address has the keyboard again.
        tabs->setCurrentIndex(0);
        QCOMPARE(QApplication::focusWidget(), field);
        useTasks({});
    }

    void linksOpenTheMakersPages_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("address");
        QTest::newRow("more programs") << "btn_more_programs_2" << Hosts::siteBase() + "/?more";
        QTest::newRow("twitter fan") << "btn_tw_fan" << Hosts::siteUrl("/twitter.php");
        QTest::newRow("twitter") << "btn_twitter" << Hosts::siteUrl("/twitter.php");
        QTest::newRow("facebook fan") << "btn_fb_fan" << Hosts::siteUrl("/facebook.php");
        QTest::newRow("facebook") << "btn_facebook" << Hosts::siteUrl("/facebook.php");
    }

    void linksOpenTheMakersPages()
    {
        QFETCH(QString, button);
        QFETCH(QString, address);
        DesktopRecorder desktop;
        MainWindow window;
        window.show();
        QTest::mouseClick(window.findChild<QPushButton*>(button), Qt::LeftButton);
        QCOMPARE(desktop.calls, QStringList{"openUrl " + address});
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
