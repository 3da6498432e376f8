#pragma once

#include <QWidget>

class Ui_ConnectionWidget;

// The panel laid over the download page when a page could not be reached.
// The page shows, hides and sizes it.
class ConnectionWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ConnectionWidget(QWidget* parent = nullptr);
    ~ConnectionWidget() override;

private:
    Ui_ConnectionWidget* ui;
};
