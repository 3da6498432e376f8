#pragma once

#include <QWidget>

class Ui_DownloadItemFooter;

// The last item of the download list: takes up the height the rows leave, so they stay at the top.
class DownloadItemFooter : public QWidget
{
    Q_OBJECT
public:
    explicit DownloadItemFooter(QWidget* parent = nullptr);
    ~DownloadItemFooter() override;

private:
    Ui_DownloadItemFooter* ui;
};
