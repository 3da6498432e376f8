#include "ui/downloaddialog.h"

#include "engine/config.h"
#include "engine/curlthreadfile.h"
#include "engine/mp4indexfetch.h"
#include "engine/parsersfactory.h"
#include "engine/targetname.h"
#include "engine/taskmanager.h"
#include "engine/thumbnailgrabber.h"
#include "ui/connectionwidget.h"
#include "ui/loadingwidget.h"
#include "ui/plaintext.h"
#include "ui/wrongurlwidget.h"

#include "ui_downloaddialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QResizeEvent>
#include <QTimer>

namespace {

DownloadDialog* instancePtr = nullptr;

const char* const placeholderPicture = "images/pixmap.png";
// The thumbnail shows these rows of the grabbed picture.
const int thumbnailTop = 10;
const int thumbnailHeight = 70;

// What the (hidden) format list shows of a format.
QString itemText(const FormatInfo& format)
{
    // A bit rate of 0 is one the media did not tell (Opus, Vorbis, FLAC): it stays 0.
    const int kbps = format.bit_rate == 0 ? 0 : format.bit_rate / 1000 + 1;
    return "Video: " + QString::number(format.width) + "x" + QString::number(format.height) + "\t Audio: "
           + (kbps <= 99 ? "  " : "") + QString::number(kbps) + " kbps "
           + (format.channels == 1 ? "16 bit mono  " : "16 bit stereo  ") + QString::number(format.sample_rate)
           + " Hz";
}

} // namespace

DownloadDialog::DownloadDialog(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_DownloadDialog)
{
    ui->setupUi(this);
    instancePtr = this;

    // Children made after the form lie above it.
    loadingWidget = new LoadingWidget(this);
    loadingWidget->hide();
    connectionWidget = new ConnectionWidget(this);
    connectionWidget->hide();
    wrongUrlWidget = new WrongUrlWidget(this);
    wrongUrlWidget->hide();
    grabber = new ThumbnailGrabber(this);
    // A thumbnail shows as soon as its grab ends.
    connect(grabber, &QThread::finished, this, &DownloadDialog::takeThumbnail);

    // The two panels are plain widgets: the style sheet paints their background and frame.
    ui->download_dialog_back->setAttribute(Qt::WA_StyledBackground);
    ui->download_dialog_back2->setAttribute(Qt::WA_StyledBackground);
    setQuality(Config::instance()->mp3_quality);
    ui->label_pixmap->setContextMenuPolicy(Qt::NoContextMenu);
    // A long title is shortened to the room there is; it never holds the page wide.
    ui->label_title->setMinimumWidth(1);
    ui->label_title->installEventFilter(this);

    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &DownloadDialog::slot_timer);
    timer->start(200);

    ui->down_dir->setText("");
    ui->file_name->setText("");
    validate();
    ui->label_file_error->hide();
    ui->label_dir_error->hide();
    ui->combo_videos->hide();

    ParsersFactory* factory = ParsersFactory::instance();
    connect(factory, &ParsersFactory::signal_check_end, this, &DownloadDialog::slot_parser_end);
    connect(factory, &ParsersFactory::signal_check_begin, this, &DownloadDialog::slot_parser_begin);
}

DownloadDialog::~DownloadDialog()
{
    instancePtr = nullptr;
    delete ui;
    ui = nullptr;
    // The grabber (a child) ends its grab before the previews go: their files stay
    // readable meanwhile. Each preview's thread ends promptly once asked.
    delete grabber;
    previewLoader.reset();
    stoppedLoaders.clear();
}

DownloadDialog* DownloadDialog::instance()
{
    return instancePtr;
}

void DownloadDialog::hideCancelButton()
{
    ui->btn_cancel->hide();
    ui->spacer->hide();
}

void DownloadDialog::setQuality(int quality)
{
    ui->q_low->setChecked(quality == 0);
    ui->q_normal->setChecked(quality == 1);
    ui->q_hi->setChecked(quality == 2);
}

int DownloadDialog::quality() const
{
    if (ui->q_low->isChecked())
        return 0;
    if (ui->q_normal->isChecked())
        return 1;
    if (ui->q_hi->isChecked())
        return 2;
    return 3;
}

void DownloadDialog::saveSettings()
{
    if (ui->ok_btn->isEnabled())
        Config::instance()->download_dir = folder();
    Config::instance()->mp3_quality = quality();
}

QString DownloadDialog::folder() const
{
    return TargetName::folderPath(ui->down_dir->text());
}

QList<QWidget*> DownloadDialog::overlays() const
{
    return {loadingWidget, connectionWidget, wrongUrlWidget};
}

bool DownloadDialog::overlayShown() const
{
    for (const QWidget* overlay : overlays()) {
        if (!overlay->isHidden())
            return true;
    }
    return false;
}

void DownloadDialog::validate()
{
    QLineEdit* nameEdit = ui->file_name;
    const QString typed = nameEdit->text();
    const QString name = TargetName::sanitize(typed);
    if (name != typed) {
        // The cursor stays behind the same characters; the change runs this again on the
        // clean text.
        const int cursor = TargetName::sanitize(typed.left(nameEdit->cursorPosition())).size();
        nameEdit->setText(name);
        nameEdit->setCursorPosition(cursor);
        return;
    }

    // Before the first page is found there is nothing to check: no error line shows
    // through the waiting panel.
    if (formats.isEmpty()) {
        ui->label_file_error->hide();
        ui->label_dir_error->hide();
        ui->ok_btn->setEnabled(false);
        return;
    }
    // "Download" adds exactly what the page shows: not under a panel, not without a format.
    bool ok = !overlayShown() && quality() != 3;
    const QString dir = folder();
    const TargetName::Verdict verdict =
        TargetName::check(name, dir, quality(), TaskManager::instance()->tasks(-1));
    ui->label_file_error->hide();
    if (!TargetName::isUsableFolder(dir)) {
        ok = false;
        // A folder that is there but takes no files has a message of its own.
        const bool exists = QDir::isAbsolutePath(dir) && QFileInfo(dir).isDir();
        ui->label_dir_error->setText(
            exists ? tr(" Files can't be saved in this directory. Please click on (...) to choose another one.")
                   : tr(" No such directory can be found. Please click on (...) to choose another one."));
        ui->label_dir_error->show();
    } else {
        ui->label_dir_error->hide();
        if (verdict == TargetName::TakenByTask || verdict == TargetName::TakenByFile) {
            ok = false;
            ui->label_file_error->show();
        }
    }
    if (verdict != TargetName::Free)
        ok = false;
    ui->ok_btn->setEnabled(ok);
}

void DownloadDialog::on_down_dir_textChanged(const QString&)
{
    validate();
}

void DownloadDialog::on_file_name_textChanged(const QString&)
{
    validate();
}

void DownloadDialog::on_pushButton_4_clicked()
{
    // Built as QFileDialog::getExistingDirectory builds it, but given a style sheet of its
    // own: the page's form whitens every label below it, and the dialog keeps Qt's light
    // face, where its field labels would not be read.
    QFileDialog dialog(this, tr("Select Directory"), Config::instance()->download_dir);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(QFileDialog::ShowDirsOnly);
    dialog.setStyleSheet("QLabel { color: #222; }");
    QString dir;
    if (dialog.exec() == QDialog::Accepted)
        dir = dialog.selectedUrls().value(0).toLocalFile();
    if (!dir.isEmpty())
        ui->down_dir->setText(dir);
    validate();
}

void DownloadDialog::chooseQuality(int quality)
{
    Config::instance()->mp3_quality = quality;
    validate();
}

void DownloadDialog::on_q_low_clicked()
{
    chooseQuality(0);
}

void DownloadDialog::on_q_normal_clicked()
{
    chooseQuality(1);
}

void DownloadDialog::on_q_hi_clicked()
{
    chooseQuality(2);
}

void DownloadDialog::on_btn_cancel_clicked()
{
    emit signal_cancel();
}

void DownloadDialog::on_ok_btn_clicked()
{
    // The folder or the disk may have changed since the last look.
    validate();
    const int index = ui->combo_videos->currentIndex();
    if (!ui->ok_btn->isEnabled() || index < 0 || index >= formats.size())
        return;
    TaskManager::instance()->addTask(formats.at(index), TargetName::normalised(ui->file_name->text()), folder(),
                                     quality());
    // The task goes on from what the preview has downloaded; nothing more is needed of it.
    handOverPreview(formats.at(index).url);
    saveSettings();
    emit signal_download();
    hide();
}

void DownloadDialog::showOverlay(QWidget* overlay)
{
    for (QWidget* each : overlays()) {
        if (each != overlay)
            each->hide();
    }
    if (overlay)
        overlay->show();
    // Nor does the keyboard reach the fields under a panel (the picture keeps its colours).
    ui->download_dialog_back2->setEnabled(!overlay);
    validate();
}

void DownloadDialog::slot_parser_begin()
{
    showOverlay(loadingWidget);
}

void DownloadDialog::slot_parser_end(SmartParser sp, Parser::ParseResult result)
{
    if (result == Parser::NothingFound || result == Parser::ConnectionError) {
        // What the page showed stays under the panel.
        showOverlay(result == Parser::NothingFound ? static_cast<QWidget*>(wrongUrlWidget) : connectionWidget);
        emit signal_end();
        return;
    }

    formats = sp ? sp->formats : QList<FormatInfo>();
    supersedePreview();
    ui->combo_videos->clear();
    title.clear();
    showTitle();
    ui->label_time->clear();
    ui->label_pixmap->setPixmap(QPixmap(placeholderPicture));
    for (int i = 0; i < formats.size(); ++i)
        ui->combo_videos->addItem(itemText(formats.at(i)), i);

    if (!formats.isEmpty()) {
        const FormatInfo& first = formats.first();
        startPreview(first);
        ui->combo_videos->setCurrentIndex(0);
        title = first.title;
        showTitle();
        ui->label_time->setText(first.durationText());
        ui->down_dir->setText(Config::instance()->download_dir);
        setQuality(Config::instance()->mp3_quality);
        ui->file_name->setText(
            TargetName::propose(first.title, folder(), quality(), TaskManager::instance()->tasks(-1)));
        // A long name shows from its beginning, not its end.
        ui->file_name->setCursorPosition(0);
    }
    showOverlay(nullptr);
    // Not while the page is out of sight: the keys of the page shown stay there.
    if (!formats.isEmpty() && ui->ok_btn->isVisibleTo(window()))
        ui->ok_btn->setFocus(Qt::OtherFocusReason);
    emit signal_end();
}

void DownloadDialog::showTitle()
{
    QLabel* label = ui->label_title;
    const QString shown = PlainText::elided(label, title, Qt::ElideRight);
    label->setText(shown);
    label->setToolTip(shown == title ? QString() : PlainText::toolTip(title));
}

void DownloadDialog::startPreview(const FormatInfo& format)
{
    // A format without a picture has no thumbnail to wait for.
    if (format.width <= 0 || format.height <= 0)
        return;
    previewLoader.reset(new CurlThreadFile());
    // The temporary file named after the address: the task's download goes on from it.
    previewLoader->setOutputFile(QString(), 1, true);
    previewLoader->loader.timeout_s = 60;
    format.applyTo(previewLoader->loader);
    previewLoader->start(QThread::NormalPriority);
    previewIndex.reset(new Mp4IndexFetch(format.url, format.referer, format.cookie));
    waitingForThumbnail = true;
}

void DownloadDialog::supersedePreview()
{
    waitingForThumbnail = false;
    grabber->cancel();
    previewIndex.reset();
    if (!previewLoader)
        return;
    previewLoader->stop = true;
    stoppedLoaders.append(previewLoader);
    previewLoader.reset();
}

void DownloadDialog::stopPreview()
{
    waitingForThumbnail = false;
    grabber->cancel();
    previewIndex.reset();
    // Stopped, the preview keeps its file for the task.
    if (previewLoader)
        previewLoader->stop = true;
}

void DownloadDialog::handOverPreview(const QUrl& url)
{
    stopPreview();
    if (!previewLoader || previewLoader->loader.url != url)
        return;
    // The preview's thread ends promptly once asked. Its file stays, without a hold of
    // the dialog's: the new task keeps it while it may go on from it, and removes it once
    // it has finished.
    previewLoader->wait();
    previewLoader->remove_file_on_destroy = false;
    previewLoader.reset();
}

void DownloadDialog::slot_timer()
{
    takeThumbnail();
    releaseUnusedPreviews();
    if (!previewLoader || !waitingForThumbnail || !loadingWidget->isHidden() || grabber->isRunning())
        return;
    const QString path = previewLoader->filePath();
    if (path.isEmpty())
        return;
    const bool ended = previewLoader->isFinished();
    if (previewIndex)
        previewIndex->look(path, previewLoader->total_size);
    if (grabber->grab(path, ended, previewIndex ? previewIndex->index() : nullptr))
        grabAfterEnd = ended;
}

void DownloadDialog::takeThumbnail()
{
    QImage picture;
    QString path;
    const ThumbnailGrabber::Outcome outcome = grabber->take(picture, path);
    // An outcome for a preview that was replaced meanwhile is dropped.
    if (outcome == ThumbnailGrabber::Pending || !previewLoader || !waitingForThumbnail
        || path != previewLoader->filePath())
        return;
    if (outcome == ThumbnailGrabber::Picture) {
        ui->label_pixmap->setPixmap(
            QPixmap::fromImage(picture.copy(0, thumbnailTop, picture.width(), thumbnailHeight)));
        stopPreview();
    } else if (grabAfterEnd) {
        // The whole download was there and still gave no picture.
        stopPreview();
    }
}

void DownloadDialog::releaseUnusedPreviews()
{
    // Each ended preview lets go of its file: the keeper keeps it while a task may use it.
    for (int i = 0; i < stoppedLoaders.size();) {
        if (stoppedLoaders.at(i)->isFinished())
            stoppedLoaders.removeAt(i);
        else
            ++i;
    }
}

void DownloadDialog::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    for (QWidget* overlay : overlays())
        overlay->setGeometry(0, 0, width(), height());
}

void DownloadDialog::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && ui) {
        ui->retranslateUi(this);
        // The folder's message is chosen here, not by the form.
        validate();
    }
}

bool DownloadDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (ui && watched == ui->label_title && event->type() == QEvent::Resize)
        showTitle();
    return QWidget::eventFilter(watched, event);
}
