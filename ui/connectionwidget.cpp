/*
 * Builds the panel from its designer form and frees that form when the panel is destroyed.
 */
#include "ui/connectionwidget.h"

#include "ui_connectionwidget.h"

ConnectionWidget::ConnectionWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_ConnectionWidget)
{
    ui->setupUi(this);
}

ConnectionWidget::~ConnectionWidget()
{
    delete ui;
}
