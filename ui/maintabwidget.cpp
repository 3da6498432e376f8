#include "ui/maintabwidget.h"

MainTabWidget::MainTabWidget(QWidget* parent)
    : QTabWidget(parent)
{
    setAttribute(Qt::WA_MouseTracking);
}

// The plain widget handlers leave the events to the parents.
void MainTabWidget::mouseMoveEvent(QMouseEvent* event)
{
    QWidget::mouseMoveEvent(event);
}

void MainTabWidget::enterEvent(QEvent* event)
{
    QWidget::enterEvent(event);
}

void MainTabWidget::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
}
