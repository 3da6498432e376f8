#pragma once

#include <QDialog>

class Ui_CloseDialog;

// Asks whether the program should really close while tasks wait or download: close,
// minimise to the tray or cancel, with a box that switches the question off for good.
// Built for one question, run with exec(); the caller reads choice afterwards.
class CloseDialog : public QDialog
{
    Q_OBJECT
public:
    enum Choice {
        Cancel = 0,
        Minimize = 1,
        Close = 2,
    };

    explicit CloseDialog(QWidget* parent = nullptr);
    ~CloseDialog() override;

    // The button that ended the dialog; Cancel for any other way out.
    int choice = Cancel;

public slots:
    void on_pushButton_2_clicked();
    void on_pushButton_clicked();
    void on_pushButton_3_clicked();

private:
    void finish(int chosen);

    Ui_CloseDialog* ui;
};
