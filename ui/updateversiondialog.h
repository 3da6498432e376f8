#pragma once

#include <QDialog>

class Ui_UpdateVersionDialog;

// Announces a newer version at start-up, shown instead of the main window. "Yes" opens
// the download page and the program ends; "No" goes on to the main window.
class UpdateVersionDialog : public QDialog
{
    Q_OBJECT
public:
    explicit UpdateVersionDialog(QWidget* parent = nullptr);
    ~UpdateVersionDialog() override;

public slots:
    void on_update_btn_clicked();
    void on_cancel_btn_clicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    Ui_UpdateVersionDialog* ui;
    bool updateChosen = false;
};
