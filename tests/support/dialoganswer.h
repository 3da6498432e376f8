#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QtTest>

#include <functional>

// Answers the next modal dialog that a test's action opens (a dialog run with exec()):
// as soon as one is shown, runs `answer` with it, once. Create it before the action;
// answered tells whether a dialog came. A dialog still open after a check in the answer
// failed is rejected, so that the test reports the failure instead of waiting in it.
class DialogAnswer : public QObject
{
public:
    explicit DialogAnswer(std::function<void(QDialog*)> answer)
        : answer(std::move(answer))
    {
        timer.setInterval(10);
        connect(&timer, &QTimer::timeout, this, [this] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            timer.stop();
            answered = true;
            this->answer(dialog);
            if (QTest::currentTestFailed() && dialog->isVisible())
                dialog->reject();
        });
        timer.start();
    }

    // Presses the dialog's buttons of these object names in turn; "escape" presses the
    // Escape key.
    explicit DialogAnswer(const QStringList& presses)
        : DialogAnswer([presses](QDialog* dialog) {
            for (const QString& press : presses) {
                if (press == "escape")
                    QTest::keyClick(dialog, Qt::Key_Escape);
                else if (auto* button = dialog->findChild<QAbstractButton*>(press))
                    button->click();
                else
                    QFAIL(qPrintable("no button " + press));
            }
        })
    {
    }

    bool answered = false;

private:
    std::function<void(QDialog*)> answer;
    QTimer timer;
};
