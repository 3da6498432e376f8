#pragma once

#include <QWidget>

// The download page of the home tab: the outcome of a page check and the user's choice
// of name, folder and quality.
class DownloadDialog : public QWidget
{
    Q_OBJECT
public:
    explicit DownloadDialog(QWidget* parent = nullptr);
    ~DownloadDialog() override;

    static DownloadDialog* instance();
    // Hides the cancel button and the spacer beside it.
    void hideCancelButton();

signals:
    // A page check has ended, whatever its outcome.
    void signal_end();
    // The user confirmed a download.
    void signal_download();
    void signal_cancel();
};
