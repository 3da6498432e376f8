#pragma once

#include <QTabWidget>

class MainTabBar;

// The main window's tab widget. It tracks the mouse so that pointer moves over the tabs
// reach the main window, which shows its resize cursors from them.
class MainTabWidget : public QTabWidget
{
    Q_OBJECT
public:
    explicit MainTabWidget(QWidget* parent = nullptr);

    // Sets a tab's text, which is one of turnTexts (empty: any text); the tab keeps the
    // width of the widest of them. Nothing is laid out again when nothing changed.
    void setTabText(int index, const QString& text, const QStringList& turnTexts);
    using QTabWidget::setTabText;

private:
    MainTabBar* bar;
};
