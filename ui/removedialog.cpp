#include "ui/removedialog.h"

#include "engine/config.h"
#include "ui_removedialog.h"

RemoveDialog::RemoveDialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_RemoveDialog)
{
    ui->setupUi(this);
    ui->ignore_cb->setChecked(Config::instance()->remove_ignore);
    // Our own title bar stands in for the window system's frame; the dialog stays a
    // dialog, transient for its parent.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    ui->title->setup(true);
}

RemoveDialog::~RemoveDialog()
{
    delete ui;
}

void RemoveDialog::on_ignore_cb_clicked()
{
    Config::instance()->remove_ignore = ui->ignore_cb->isChecked();
}

void RemoveDialog::on_pushButton_clicked()
{
    reject();
}

void RemoveDialog::on_pushButton_2_clicked()
{
    accept();
}
