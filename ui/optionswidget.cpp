/*
 * Keeps the options page and the settings in step: loadSettings copies the settings into the
 * checkboxes and language buttons, and each checkbox click writes its own setting straight back.
 * Every language button leads to switchLanguage, which lays the cover over the page's parent and
 * paints it, stores the checked language, has the main window retranslate and rebuild its download
 * list, then hides the cover. The update button opens the site's update page through the desktop.
 */
#include "ui/optionswidget.h"

#include "engine/config.h"
#include "engine/hosts.h"
#include "platform/desktop.h"
#include "ui/fillwidget.h"
#include "ui/mainwindow.h"
#include "ui_optionswidget.h"

#include <QEvent>
#include <QPainter>
#include <QStyleOption>
#include <QUrl>

OptionsWidget::OptionsWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_OptionsWidget)
{
    ui->setupUi(this);
    // The checked language button is right from construction, even before loadSettings runs.
    checkLanguage(Config::instance()->language);
    // The cover goes over the whole area that holds the page; a page without a parent
    // covers itself rather than opening the cover as a window of its own.
    fill = new FillWidget(parent ? parent : this);
    fill->hide();
}

OptionsWidget::~OptionsWidget()
{
    delete ui;
}

void OptionsWidget::loadSettings()
{
    const Config* config = Config::instance();
    checkLanguage(config->language);
    ui->remove_ignore_cb->setChecked(config->remove_ignore);
    ui->close_ignore_cb->setChecked(config->close_ignore);
    ui->tray_ignore_cb->setChecked(config->tray_ignore);
    // The button can be pressed only while the settings report a newer version.
    ui->update_btn->setEnabled(config->update_available);
    ui->auto_find_ignore_cb->setChecked(config->auto_find_ignore);
    // Paints now rather than when the event loop next gets to it.
    repaint();
}

void OptionsWidget::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}

void OptionsWidget::paintEvent(QPaintEvent*)
{
    // A plain QWidget subclass draws its style sheet's background and border only when
    // asked to.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void OptionsWidget::checkLanguage(const QString& code)
{
    ui->l_de->setChecked(code == "de");
    ui->l_es->setChecked(code == "es");
    ui->l_fr->setChecked(code == "fr");
    ui->l_ru->setChecked(code == "ru");
    ui->l_en->setChecked(code == "en");
}

QString OptionsWidget::selectedLanguage() const
{
    if (ui->l_de->isChecked())
        return "de";
    if (ui->l_es->isChecked())
        return "es";
    if (ui->l_fr->isChecked())
        return "fr";
    if (ui->l_ru->isChecked())
        return "ru";
    return "en";
}

void OptionsWidget::on_close_ignore_cb_clicked()
{
    // Only the in-memory setting changes here; nothing is written to disk.
    Config::instance()->close_ignore = ui->close_ignore_cb->isChecked();
}

void OptionsWidget::on_remove_ignore_cb_clicked()
{
    Config::instance()->remove_ignore = ui->remove_ignore_cb->isChecked();
}

void OptionsWidget::on_tray_ignore_cb_clicked()
{
    Config::instance()->tray_ignore = ui->tray_ignore_cb->isChecked();
}

void OptionsWidget::on_auto_find_ignore_cb_clicked()
{
    Config::instance()->auto_find_ignore = ui->auto_find_ignore_cb->isChecked();
}

void OptionsWidget::on_l_en_clicked()
{
    switchLanguage();
}

void OptionsWidget::on_l_es_clicked()
{
    switchLanguage();
}

void OptionsWidget::on_l_de_clicked()
{
    switchLanguage();
}

void OptionsWidget::on_l_ru_clicked()
{
    switchLanguage();
}

void OptionsWidget::on_l_fr_clicked()
{
    switchLanguage();
}

void OptionsWidget::switchLanguage()
{
    QWidget* area = fill->parentWidget();
    // The cover is a child of the area, so it starts at the area's own origin: an 800 by 600 area
    // gives a cover at 0,0 sized 800 by 600.
    fill->setGeometry(0, 0, area->width(), area->height());
    fill->show();
    fill->raise();
    // On screen before the work starts: the switch holds the event loop.
    area->repaint();
    slot_update_language();
    // The whole switch runs without returning to the event loop, so the cover comes down only
    // after the retranslation is done.
    fill->hide();
}

void OptionsWidget::slot_update_language()
{
    Config::instance()->setLanguage(selectedLanguage());
    // Passing true rebuilds the download list too; with no window, only the stored language
    // changes.
    if (MainWindow* window = MainWindow::instance())
        window->retranslate(true);
}

void OptionsWidget::on_update_btn_clicked()
{
    Desktop::instance()->openUrl(QUrl(Hosts::siteUrl("/quillmoor-p0.html?update")));
}
