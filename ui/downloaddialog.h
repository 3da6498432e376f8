#pragma once

#include "engine/formatinfo.h"
#include "engine/parser.h"

#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QWidget>

class ConnectionWidget;
class CurlThreadFile;
class LoadingWidget;
class Mp4IndexFetch;
class ThumbnailGrabber;
class Ui_DownloadDialog;
class WrongUrlWidget;

// The download page of the home tab: the outcome of a page check and the user's choice
// of name, folder and quality.
//
// A successful check shows the first format found (title, length, a thumbnail decoded
// from the start of its download) and proposes a free file name; "Download" hands the
// choice to the task manager. The start of the file downloaded for the thumbnail stays
// on disk for the task, which goes on from there.
class DownloadDialog : public QWidget
{
    Q_OBJECT
public:
    explicit DownloadDialog(QWidget* parent = nullptr);
    ~DownloadDialog() override;

    static DownloadDialog* instance();
    // Hides the cancel button and the spacer beside it.
    void hideCancelButton();

    // Checks the quality button of 0 (low), 1 (normal) or 2 (high).
    void setQuality(int quality);
    // The checked quality, 0 to 2; 3 when no button is checked.
    int quality() const;
    // Stores the folder (while it may be used) and the quality in the settings.
    void saveSettings();
    // Cleans the name field, shows what is wrong with the name or the folder, and lets
    // "Download" be pressed only when a task can be added as shown.
    void validate();

signals:
    // A page check has ended, whatever its outcome.
    void signal_end();
    // The user confirmed a download; the task was added.
    void signal_download();
    void signal_cancel();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void on_btn_cancel_clicked();
    void on_q_hi_clicked();
    void on_q_normal_clicked();
    void on_q_low_clicked();
    void on_ok_btn_clicked();
    void on_down_dir_textChanged(const QString& text);
    void on_file_name_textChanged(const QString& text);
    void slot_parser_begin();
    void slot_parser_end(SmartParser sp, Parser::ParseResult result);
    void slot_timer();
    void on_pushButton_4_clicked();

private:
    // The waiting, connection-error and nothing-found panels.
    QList<QWidget*> overlays() const;
    // Shows one of the panels (or none) over the page.
    void showOverlay(QWidget* overlay);
    bool overlayShown() const;
    // The folder as a task gets it.
    QString folder() const;
    void showTitle();
    void chooseQuality(int quality);

    // The preview download of the format on show, for its thumbnail.
    void startPreview(const FormatInfo& format);
    void supersedePreview();
    void takeThumbnail();
    // Ends the preview's download and its thumbnail grab; its file stays.
    void stopPreview();
    // Stops the preview; when it downloads url, the address of the task just added, the
    // dialog lets go of it and its file, which stays for the task.
    void handOverPreview(const QUrl& url);
    // Lets go of replaced previews whose thread has ended.
    void releaseUnusedPreviews();

    Ui_DownloadDialog* ui;
    QList<FormatInfo> formats;
    // Replaced previews, asked to stop.
    QList<QSharedPointer<CurlThreadFile> > stoppedLoaders;
    // The preview of the format on show; kept after its thumbnail for the task.
    QSharedPointer<CurlThreadFile> previewLoader;
    // The index of previewLoader's file when it lies behind the media data, fetched
    // apart while thumbnails are tried.
    QSharedPointer<Mp4IndexFetch> previewIndex;
    // Thumbnails are still tried for previewLoader.
    bool waitingForThumbnail = false;
    // The grab under way started after previewLoader had ended: the file won't grow.
    bool grabAfterEnd = false;
    ThumbnailGrabber* grabber;
    // The title on show, whole; the label may show it shortened.
    QString title;
    LoadingWidget* loadingWidget;
    ConnectionWidget* connectionWidget;
    WrongUrlWidget* wrongUrlWidget;
};
