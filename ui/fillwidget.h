#pragma once

#include <QWidget>

class Ui_FillWidget;

// A translucent black cover laid over an area while it is rebuilt.
class FillWidget : public QWidget
{
    Q_OBJECT
public:
    explicit FillWidget(QWidget* parent = nullptr);
    ~FillWidget() override;

private:
    Ui_FillWidget* ui;
};
