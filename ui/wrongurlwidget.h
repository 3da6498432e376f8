#pragma once

#include <QWidget>

class Ui_WrongUrlWidget;

// The panel laid over the download page when a page held nothing to download.
// The page shows, hides and sizes it.
class WrongUrlWidget : public QWidget
{
    Q_OBJECT
public:
    explicit WrongUrlWidget(QWidget* parent = nullptr);
    ~WrongUrlWidget() override;

private:
    Ui_WrongUrlWidget* ui;
};
