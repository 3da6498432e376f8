#include "tests/support/testmanagers.h"
#include "tests/support/testmouse.h"
#include "ui/customtitle.h"
#include "ui/mainwindow.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QtTest>

// The title bar of the frameless windows: its pictures, drags and double clicks.
class TestCustomTitle : public QObject
{
    Q_OBJECT

    TestManagers* managers = nullptr;

    static QPushButton* button(CustomTitle* title, const char* name)
    {
        return title->findChild<QPushButton*>(name);
    }

    // True when the button shows the picture of file.
    static bool shows(QPushButton* button, const QString& file)
    {
        const QSize size = button->iconSize();
        const QImage expected = QIcon(file).pixmap(size).toImage();
        return !expected.isNull() && button->icon().pixmap(size).toImage() == expected;
    }

    static QPoint centreOf(QWidget* widget)
    {
        return widget->geometry().center();
    }

    static QRect available()
    {
        return QGuiApplication::primaryScreen()->availableGeometry();
    }

private slots:
    void initTestCase()
    {
        // The pictures are loaded relative to the working folder, as beside the program.
        QVERIFY(QDir::setCurrent(QFileInfo(QUILLMOOR_PROGRAM).absolutePath()));
        QVERIFY(QFileInfo("images/close_btn_22.png").exists());
        managers = new TestManagers();
    }

    void cleanupTestCase() { delete managers; }

    // In a dialog only the close button shows, with the dialog's pictures; a double click
    // does nothing; a drag outside the button moves the dialog, a press on it doesn't.
    void dialogTitle()
    {
        QDialog dialog;
        dialog.setWindowTitle("Question");
        dialog.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        auto* layout = new QVBoxLayout(&dialog);
        auto* title = new CustomTitle(&dialog);
        layout->addWidget(title);
        title->setup(true);
        dialog.resize(400, 120);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        QPushButton* close = button(title, "btn_close");
        QVERIFY(close->isVisible());
        QVERIFY(!button(title, "btn_tray")->isVisible());
        QVERIFY(!button(title, "btn_maximize")->isVisible());
        QCOMPARE(title->findChild<QLabel*>("label")->text(), QString("Question"));
        QVERIFY(shows(close, "images/close_btn_11.png"));

        TestMouse::move(title, centreOf(close), Qt::NoButton);
        QVERIFY(shows(close, "images/close_btn_22.png"));
        QVERIFY(title->isButtonHovered());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(title, &leave);
        QVERIFY(shows(close, "images/close_btn_11.png"));
        QVERIFY(!title->isButtonHovered());

        const QRect before = dialog.geometry();
        QTest::mouseDClick(title, Qt::LeftButton, Qt::NoModifier, QPoint(60, 10));
        QCOMPARE(dialog.geometry(), before);

        QTest::mousePress(title, Qt::LeftButton, Qt::NoModifier, centreOf(close));
        TestMouse::move(title, centreOf(close) + QPoint(30, 10));
        QTest::mouseRelease(title, Qt::LeftButton, Qt::NoModifier, centreOf(close) + QPoint(30, 10));
        QCOMPARE(dialog.pos(), before.topLeft());

        QTest::mousePress(title, Qt::LeftButton, Qt::NoModifier, QPoint(60, 10));
        TestMouse::move(title, QPoint(90, 20));
        QTest::mouseRelease(title, Qt::LeftButton, Qt::NoModifier, QPoint(90, 20));
        QTRY_COMPARE(dialog.pos(), before.topLeft() + QPoint(30, 10));

        // The close button closes the dialog, as Cancel would.
        QTest::mouseClick(close, Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    // In the main window: a drag moves the window, but not while it is maximised; a double
    // click maximises and restores; in the top band it stretches the height and back.
    void mainWindowTitle()
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* title = window.findChild<CustomTitle*>("title");
        QPushButton* maximize = button(title, "btn_maximize");
        QVERIFY(button(title, "btn_tray")->isVisible());
        QVERIFY(shows(button(title, "btn_close"), "images/close_btn_1.png"));

        const QRect normal = window.geometry();
        QTest::mousePress(title, Qt::LeftButton, Qt::NoModifier, QPoint(200, 15));
        TestMouse::move(title, QPoint(180, 5));
        QTest::mouseRelease(title, Qt::LeftButton, Qt::NoModifier, QPoint(180, 5));
        QTRY_COMPARE(window.pos(), normal.topLeft() + QPoint(-20, -10));

        QTest::mouseDClick(title, Qt::LeftButton, Qt::NoModifier, QPoint(200, 15));
        QTRY_COMPARE(window.geometry(), available());
        QVERIFY(!title->showsMaximize);
        QVERIFY(shows(maximize, "images/minimize_btn_1.png"));
        TestMouse::move(title, centreOf(maximize), Qt::NoButton);
        QVERIFY(shows(maximize, "images/minimize_btn_2.png"));
        TestMouse::move(title, QPoint(200, 15), Qt::NoButton);

        // Maximised, a drag doesn't move the window.
        QTest::mousePress(title, Qt::LeftButton, Qt::NoModifier, QPoint(200, 15));
        TestMouse::move(title, QPoint(260, 40));
        QTest::mouseRelease(title, Qt::LeftButton, Qt::NoModifier, QPoint(260, 40));
        QCOMPARE(window.geometry(), available());

        // Back to the former size, centred.
        QTest::mouseDClick(title, Qt::LeftButton, Qt::NoModifier, QPoint(200, 15));
        QTRY_COMPARE(window.size(), normal.size());
        QCOMPARE(window.geometry().center(), available().center());
        QVERIFY(title->showsMaximize);
        QVERIFY(shows(maximize, "images/maximize_btn_1.png"));

        // The top band stretches the window to the available height, and back.
        const QRect before = window.geometry();
        QTest::mouseDClick(title, Qt::LeftButton, Qt::NoModifier, QPoint(200, 2));
        QTRY_COMPARE(window.geometry().top(), available().top());
        QCOMPARE(window.geometry().bottom(), available().bottom());
        QCOMPARE(window.geometry().left(), before.left());
        QCOMPARE(window.width(), before.width());
        QTest::mouseDClick(title, Qt::LeftButton, Qt::NoModifier, QPoint(200, 2));
        QTRY_COMPARE(window.geometry(), before);
    }
};

QTEST_MAIN(TestCustomTitle)
#include "tst_customtitle.moc"
