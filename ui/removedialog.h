#pragma once

#include <QDialog>

class Ui_RemoveDialog;

// Asks before a task leaves the download list. exec() returns Accepted for "Yes" and
// Rejected for "Cancel", Escape or the title bar's close button. "Don't show again"
// writes the setting at once, whichever button closes the dialog. Built anew for every
// question, so it speaks the language installed at that moment.
class RemoveDialog : public QDialog
{
    Q_OBJECT
public:
    // parent: the main window when there is one, so the dialog stays in front of it.
    explicit RemoveDialog(QWidget* parent = nullptr);
    ~RemoveDialog() override;

private slots:
    void on_ignore_cb_clicked();
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();

private:
    Ui_RemoveDialog* ui;
};
