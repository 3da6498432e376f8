#pragma once

#include <QWidget>

class Ui_DownloadItemTitle;

// The header row of the download list: the column captions.
class DownloadItemTitle : public QWidget
{
    Q_OBJECT
public:
    explicit DownloadItemTitle(QWidget* parent = nullptr);
    ~DownloadItemTitle() override;

private:
    Ui_DownloadItemTitle* ui;
};
