/*
 * Checks that a LoadingWidget's dots advance only on ticks while it is shown, from a count shared
 * by all panels, so a panel shown later carries on from where the others left off.
 */
#include "ui/loadingwidget.h"

#include <QLabel>
#include <QtTest>

class TestLoadingWidget : public QObject
{
    Q_OBJECT

    static void tick(LoadingWidget& panel) { QMetaObject::invokeMethod(&panel, "slot_timer_tick"); }
    static QString text(const LoadingWidget& panel) { return panel.findChild<QLabel*>("loading_text")->text(); }

private slots:
    // The dots step on only while a panel shows, from one count shared by every panel.
    void dotsStepWhileShown()
    {
        QWidget page;
        page.show();
        LoadingWidget panel(&page);
        QCOMPARE(text(panel), QString("Please wait..."));

        panel.hide();
        tick(panel);
        QCOMPARE(text(panel), QString("Please wait..."));

        panel.show();
        QStringList seen;
        for (int i = 0; i < 4; ++i) {
            tick(panel);
            seen << text(panel);
        }
        QCOMPARE(seen, (QStringList{"Please wait.. ", "Please wait...", "Please wait.  ", "Please wait.. "}));

        panel.hide();
        tick(panel);
        tick(panel);
        panel.show();
        tick(panel);
        // The hidden ticks did not move the count, so this tick goes on from two dots to three.
        QCOMPARE(text(panel), QString("Please wait..."));

        LoadingWidget other(&page);
        other.show();
        tick(other);
        // The new panel carries on the shared count, from three dots round to one.
        QCOMPARE(text(other), QString("Please wait.  "));
    }
};

QTEST_MAIN(TestLoadingWidget)
#include "tst_loadingwidget.moc"
