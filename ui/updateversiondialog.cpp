#include "ui/updateversiondialog.h"

#include "engine/hosts.h"
#include "platform/desktop.h"
#include "ui/mainwindow.h"
#include "ui_updateversiondialog.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>

UpdateVersionDialog::UpdateVersionDialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_UpdateVersionDialog)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    ui->title->setup(true);
}

UpdateVersionDialog::~UpdateVersionDialog()
{
    delete ui;
}

void UpdateVersionDialog::on_update_btn_clicked()
{
    Desktop::instance()->openUrl(QUrl(Hosts::siteUrl("/quillmoor-p0.html?update")));
    updateChosen = true;
    close();
}

void UpdateVersionDialog::on_cancel_btn_clicked()
{
    updateChosen = false;
    close();
}

void UpdateVersionDialog::keyPressEvent(QKeyEvent* event)
{
    // The keypad's Enter, not Return: Return stays the dialog's default-button key.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Enter)
        on_cancel_btn_clicked();
    else
        QDialog::keyPressEvent(event);
}

void UpdateVersionDialog::closeEvent(QCloseEvent* event)
{
    // A close by the window system, or at the end of the session, ends the program.
    if (!updateChosen && !event->spontaneous() && !qApp->isSavingSession() && MainWindow::instance())
        MainWindow::instance()->show();
    event->accept();
}
