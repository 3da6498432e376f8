/*
 * Builds the translucent cover from its generated form, which it owns.
 */
#include "ui/fillwidget.h"

#include "ui_fillwidget.h"

FillWidget::FillWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_FillWidget)
{
    ui->setupUi(this);
}

FillWidget::~FillWidget()
{
    delete ui;
}
