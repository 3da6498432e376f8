#include "ui/loadingwidget.h"

#include "ui_loadingwidget.h"

namespace {
// Shared by every panel, so that the next wait goes on where the last one stopped.
int ticks = 0;
} // namespace

LoadingWidget::LoadingWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_LoadingWidget)
{
    ui->setupUi(this);
    timer.setInterval(200);
    connect(&timer, &QTimer::timeout, this, &LoadingWidget::slot_timer_tick);
    timer.start();
    ui->loading_text->setText(tr("Please wait") + "...");
}

LoadingWidget::~LoadingWidget()
{
    delete ui;
}

void LoadingWidget::slot_timer_tick()
{
    if (!isVisible())
        return;
    ++ticks;
    // Always three characters, so that the words stay where they are.
    static const char* const dots[] = {".  ", ".. ", "..."};
    ui->loading_text->setText(tr("Please wait") + dots[ticks % 3]);
}
