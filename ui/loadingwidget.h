#pragma once

#include <QTimer>
#include <QWidget>

class Ui_LoadingWidget;

// The "Please wait" panel laid over the download page while a page is checked; its dots
// step on while it is shown.
class LoadingWidget : public QWidget
{
    Q_OBJECT
public:
    explicit LoadingWidget(QWidget* parent = nullptr);
    ~LoadingWidget() override;

private slots:
    void slot_timer_tick();

private:
    Ui_LoadingWidget* ui;
    QTimer timer;
};
