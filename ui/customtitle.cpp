#include "ui/customtitle.h"

CustomTitle::CustomTitle(QWidget* parent)
    : QWidget(parent)
{
}

CustomTitle::~CustomTitle() = default;

void CustomTitle::setup(bool)
{
}

void CustomTitle::setText(const QString&)
{
}

bool CustomTitle::isButtonHovered() const
{
    return false;
}
