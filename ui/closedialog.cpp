/*
 * Runs the close question. Each of the three buttons records its choice through finish, which also
 * closes the dialog. Only the Close and Minimize buttons store the don't-ask box in Config; Cancel
 * leaves it unchanged.
 */
#include "ui/closedialog.h"

#include "engine/config.h"
#include "ui_closedialog.h"

CloseDialog::CloseDialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_CloseDialog)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // Dialog mode on the title hides its maximize and tray buttons and leaves only close.
    ui->title->setup(true);
}

CloseDialog::~CloseDialog()
{
    delete ui;
}

void CloseDialog::finish(int chosen)
{
    choice = chosen;
    close();
}

// The box counts only when "Yes" or "Minimize" ends the dialog.
void CloseDialog::on_pushButton_2_clicked()
{
    finish(Close);
    Config::instance()->close_ignore = ui->close_cb->isChecked();
}

void CloseDialog::on_pushButton_clicked()
{
    finish(Minimize);
    Config::instance()->close_ignore = ui->close_cb->isChecked();
}

void CloseDialog::on_pushButton_3_clicked()
{
    finish(Cancel);
}
