#include "engine/hosts.h"
#include "tests/support/desktoprecorder.h"
#include "tests/support/testmanagers.h"
#include "ui/closedialog.h"
#include "ui/customtitle.h"
#include "ui/mainwindow.h"
#include "ui/updateversiondialog.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <QtTest/qtestspontaneevent.h>

// The update dialog that start-up shows instead of the main window, and the frame of
// the close question.
class TestShellDialogs : public QObject
{
    Q_OBJECT

    TestManagers* managers = nullptr;

    // Runs the application's event loop as start-up does, with the dialog shown and the
    // main window hidden; act runs once the loop is up. Returns the loop's result: 0
    // when closing the dialog ended the program, 7 when it went on running.
    static int runWithDialog(UpdateVersionDialog& dialog, const std::function<void()>& act)
    {
        dialog.show();
        QTimer::singleShot(0, act);
        // Whatever act leaves running has had its turn by then.
        QTimer::singleShot(0, [] { QTimer::singleShot(50, [] { QCoreApplication::exit(7); }); });
        return QCoreApplication::exec();
    }

private slots:
    void initTestCase() { managers = new TestManagers(); }
    void cleanupTestCase() { delete managers; }

    void framelessAndTransient()
    {
        MainWindow window;
        CloseDialog question(&window);
        UpdateVersionDialog update(&window);
        for (QDialog* dialog : {static_cast<QDialog*>(&question), static_cast<QDialog*>(&update)}) {
            QCOMPARE(dialog->windowFlags() & (Qt::Dialog | Qt::FramelessWindowHint),
                     Qt::Dialog | Qt::FramelessWindowHint);
            QCOMPARE(dialog->parentWidget(), &window);
            auto* title = dialog->findChild<CustomTitle*>("title");
            QVERIFY(title);
            QVERIFY(title->findChild<QPushButton*>("btn_tray")->isHidden());
            QVERIFY(title->findChild<QPushButton*>("btn_maximize")->isHidden());
        }
        QCOMPARE(question.findChild<CustomTitle*>("title")->findChild<QLabel*>("label")->text(),
                 QString("Close confirmation"));
        QCOMPARE(update.findChild<CustomTitle*>("title")->findChild<QLabel*>("label")->text(), QString("Update"));
        QCOMPARE(question.minimumSize(), QSize(500, 200));
        QCOMPARE(question.maximumSize(), QSize(500, 200));
        QCOMPARE(update.minimumSize(), QSize(480, 160));
        QCOMPARE(update.maximumSize(), QSize(480, 160));
    }

    // "Yes" opens the download page and ends the program without the main window.
    void updateEndsTheProgram()
    {
        DesktopRecorder desktop;
        MainWindow window;
        UpdateVersionDialog dialog(&window);
        QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
        const int result = runWithDialog(dialog, [&] {
            QTest::mouseClick(dialog.findChild<QPushButton*>("update_btn"), Qt::LeftButton);
        });
        QCOMPARE(result, 0);
        QCOMPARE(lastClosed.count(), 1);
        QVERIFY(!window.isVisible());
        QCOMPARE(desktop.calls, QStringList{"openUrl " + Hosts::siteUrl("/quillmoor-p0.html?update")});
    }

    // "No" goes on to the main window, and the program runs on.
    void cancelShowsTheMainWindow()
    {
        DesktopRecorder desktop;
        MainWindow window;
        UpdateVersionDialog dialog(&window);
        const int result = runWithDialog(dialog, [&] {
            QTest::mouseClick(dialog.findChild<QPushButton*>("cancel_btn"), Qt::LeftButton);
        });
        QCOMPARE(result, 7);
        QVERIFY(window.isVisible());
        QVERIFY(!dialog.isVisible());
        QVERIFY(desktop.calls.isEmpty());
    }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("mainShown");
        QTest::addColumn<bool>("pageOpened");
        QTest::newRow("escape") << int(Qt::Key_Escape) << int(Qt::NoModifier) << true << false;
        QTest::newRow("keypad enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true << false;
        // Return is the dialog's own: it presses the default button, here "Yes".
        QTest::newRow("return") << int(Qt::Key_Return) << int(Qt::NoModifier) << false << true;
    }

    void keys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, mainShown);
        QFETCH(bool, pageOpened);
        DesktopRecorder desktop;
        MainWindow window;
        UpdateVersionDialog dialog(&window);
        dialog.findChild<QPushButton*>("update_btn")->setDefault(true);
        dialog.show();
        QTest::keyClick(&dialog, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(window.isVisible(), mainShown);
        QCOMPARE(!desktop.calls.isEmpty(), pageOpened);
    }

    // A close by the window system (Alt+F4) ends the program: no main window.
    void systemCloseShowsNothing()
    {
        MainWindow window;
        UpdateVersionDialog dialog(&window);
        dialog.show();
        QCloseEvent close;
        QSpontaneKeyEvent::setSpontaneous(&close);
        qApp->notify(&dialog, &close);
        QVERIFY(close.isAccepted());
        QVERIFY(!window.isVisible());
    }
};

QTEST_MAIN(TestShellDialogs)
#include "tst_shelldialogs.moc"
