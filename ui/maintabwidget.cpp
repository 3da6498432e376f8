#include "ui/maintabwidget.h"

MainTabWidget::MainTabWidget(QWidget* parent)
    : QTabWidget(parent)
{
    setAttribute(Qt::WA_MouseTracking);
}
