#include "ui/maintabwidget.h"

#include "ui/maintabbar.h"

MainTabWidget::MainTabWidget(QWidget* parent)
    : QTabWidget(parent)
    , bar(new MainTabBar(this))
{
    setTabBar(bar);
    setAttribute(Qt::WA_MouseTracking);
}

void MainTabWidget::setTabText(int index, const QString& text, const QStringList& turnTexts)
{
    // Setting a text lays out and paints the whole tab bar again, the same text included.
    if (bar->setTurnTexts(index, turnTexts) || tabText(index) != text)
        QTabWidget::setTabText(index, text);
}
