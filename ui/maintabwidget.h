#pragma once

#include <QTabWidget>

// The main window's tab widget. It tracks the mouse so that pointer moves over the tabs
// reach the main window, which shows its resize cursors from them.
class MainTabWidget : public QTabWidget
{
    Q_OBJECT
public:
    explicit MainTabWidget(QWidget* parent = nullptr);
};
