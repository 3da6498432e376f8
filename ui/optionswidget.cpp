#include "ui/optionswidget.h"

OptionsWidget::OptionsWidget(QWidget* parent)
    : QWidget(parent)
{
}

OptionsWidget::~OptionsWidget() = default;

void OptionsWidget::loadSettings()
{
}
