/*
 * Tests the remove confirmation dialog against the Config singleton, which is made once before the
 * tests and destroyed after them. The data-driven test hands DialogAnswer a list of widget names,
 * or "escape", to act on while exec() runs. It then checks exec()'s result, that the answer was
 * given, and what remove_ignore holds afterwards. windowAndStart checks the window's flags and
 * parent, the box's starting state taken from the setting, and the title bar's label and buttons.
 */
#include "engine/config.h"
#include "tests/support/dialoganswer.h"
#include "ui/removedialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QtTest>

class TestRemoveDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Config::create(); }
    void cleanupTestCase() { Config::destroy(); }

    // What ends the question, and what "Don't show again" leaves in the settings,
    // whichever button follows it.
    void answers_data()
    {
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("ignore");

        QTest::newRow("yes") << QStringList{"pushButton_2"} << int(QDialog::Accepted) << false;
        QTest::newRow("cancel") << QStringList{"pushButton"} << int(QDialog::Rejected) << false;
        QTest::newRow("escape") << QStringList{"escape"} << int(QDialog::Rejected) << false;
        QTest::newRow("title bar's close") << QStringList{"btn_close"} << int(QDialog::Rejected) << false;
        QTest::newRow("don't show again, cancel") << QStringList{"ignore_cb", "pushButton"}
                                                  << int(QDialog::Rejected) << true;
        QTest::newRow("don't show again, yes") << QStringList{"ignore_cb", "pushButton_2"}
                                               << int(QDialog::Accepted) << true;
        // Ticking the box twice leaves it unchecked, so Yes still accepts but the setting stays
        // false.
        QTest::newRow("box on and off, yes") << QStringList{"ignore_cb", "ignore_cb", "pushButton_2"}
                                             << int(QDialog::Accepted) << false;
    }

    void answers()
    {
        QFETCH(QStringList, actions);
        // Reset before each row: rows that tick the box leave the setting true, and the check
        // below expects an unchecked box at the start.
        Config::instance()->remove_ignore = false;
        QWidget owner;
        RemoveDialog question(&owner);
        QVERIFY(!question.findChild<QCheckBox*>("ignore_cb")->isChecked());
        DialogAnswer answer(actions);
        // exec() blocks until the scripted actions end the dialog; its return is compared with the
        // row's result column.
        QTEST(question.exec(), "result");
        QVERIFY(answer.answered);
        QTEST(Config::instance()->remove_ignore, "ignore");
    }

    // A frameless dialog that stays in front of the window it asks for, with the title
    // bar of a dialog; the box shows the setting it starts from.
    void windowAndStart()
    {
        // Set before the dialog is built, so the checked box below proves the dialog read the
        // setting when it was made.
        Config::instance()->remove_ignore = true;
        QWidget owner;
        RemoveDialog question(&owner);
        QVERIFY(question.isWindow());
        QCOMPARE(question.parentWidget(), &owner);
        QCOMPARE(question.windowType(), Qt::Dialog);
        QVERIFY(question.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(question.findChild<QCheckBox*>("ignore_cb")->isChecked());
        // Put back to false once the box has been read, so the setting is not left true for what
        // runs after.
        Config::instance()->remove_ignore = false;

        const QWidget* title = question.findChild<QWidget*>("title");
        QCOMPARE(title->findChild<QLabel*>("label")->text(), QString("Remove confirmation"));
        QVERIFY(title->findChild<QWidget*>("btn_tray")->isHidden());
        QVERIFY(title->findChild<QWidget*>("btn_maximize")->isHidden());
        QVERIFY(!title->findChild<QWidget*>("btn_close")->isHidden());
    }
};

QTEST_MAIN(TestRemoveDialog)
#include "tst_removedialog.moc"
