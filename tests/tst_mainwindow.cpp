#include "tests/support/testmanagers.h"
#include "ui/customtitle.h"
#include "ui/downloaddialog.h"
#include "ui/downloadview.h"
#include "ui/mainwindow.h"
#include "ui/maintabwidget.h"
#include "ui/optionswidget.h"
#include "player/playwidget.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

// The main window on the offscreen platform, with the real managers.
class TestMainWindow : public QObject
{
    Q_OBJECT

    TestManagers* managers = nullptr;

    template <typename T>
    static T* child(QWidget* window, const char* name)
    {
        T* found = window->findChild<T*>(name);
        if (!found)
            qWarning("no %s", name);
        return found;
    }

private slots:
    void initTestCase() { managers = new TestManagers(); }
    void cleanupTestCase() { delete managers; }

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
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
