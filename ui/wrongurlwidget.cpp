/*
 * Builds the panel's controls from its form and frees the form when destroyed.
 */
#include "ui/wrongurlwidget.h"

#include "ui_wrongurlwidget.h"

WrongUrlWidget::WrongUrlWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_WrongUrlWidget)
{
    ui->setupUi(this);
}

WrongUrlWidget::~WrongUrlWidget()
{
    delete ui;
}
