#include "ui/downloaditem.h"

#include "engine/config.h"
#include "engine/task.h"
#include "platform/desktop.h"
#include "player/playwidget.h"
#include "ui/mainwindow.h"
#include "ui/plaintext.h"
#include "ui/removedialog.h"
#include "ui_downloaditem.h"

#include <QEvent>

namespace {

QIcon buttonIcon(const QString& normal, const QString& disabled = QString())
{
    QIcon icon(normal);
    if (!disabled.isEmpty())
        icon.addFile(disabled, QSize(), QIcon::Disabled, QIcon::Off);
    return icon;
}

// The button pictures, read once and shared by every row: a list of a few hundred rows
// is built anew whenever its tasks change.
struct RowIcons {
    QIcon play = buttonIcon("images/play_btn_ico.png", "images/play_btn_ico_dis.png");
    QIcon folder = buttonIcon("images/folder_btn_ico.png", "images/folder_btn_ico_dis.png");
    QIcon reload = buttonIcon("images/reload_btn_ico.png");
    QIcon remove = buttonIcon("images/cancel_btn_ico.png", "images/cancel_btn_ico_dis.png");
};

const RowIcons& rowIcons()
{
    static const RowIcons icons;
    return icons;
}

// Setting a button's icon lays the row out again; a refresh every second must not do
// that for every row when nothing changed.
void setIconIfOther(QAbstractButton* button, const QIcon& icon)
{
    if (button->icon().cacheKey() != icon.cacheKey())
        button->setIcon(icon);
}

void refreshList()
{
    if (MainWindow* window = MainWindow::instance())
        window->refreshDownloads();
}

} // namespace

DownloadItem::DownloadItem(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_DownloadItem)
{
    ui->setupUi(this);
    const RowIcons& icons = rowIcons();
    iconPlay = icons.play;
    iconFolder = icons.folder;
    iconReload = icons.reload;
    ui->btn_play->setToolTip(tr("Play"));
    ui->btn_play->setIcon(iconPlay);
    ui->btn_folder->setIcon(iconFolder);
    ui->btn_close->setIcon(icons.remove);
    setAutoFillBackground(true);
    // The title and the path take the room the other columns leave, whatever their
    // length: they are shortened to it, not the row widened.
    for (QLabel* label : {ui->label_title, ui->label_file_path}) {
        label->setMinimumWidth(1);
        label->installEventFilter(this);
    }
}

DownloadItem::~DownloadItem()
{
    delete ui;
}

void DownloadItem::setTask(const QSharedPointer<Task>& shown)
{
    task = shown;
    if (!task)
        return;
    ui->label_quality->setText(task->qualityText());
    title = task->formatInfo().title;
    ui->label_title->setToolTip(PlainText::toolTip(title));
    path = task->filePath();
    ui->label_file_path->setToolTip(PlainText::toolTip(path));
    showTitleAndPath();
    updateState();
}

void DownloadItem::showTitleAndPath()
{
    // Until the row is first laid out its labels have no width of their own yet: whole.
    const bool laidOut = labelsPlaced;
    const auto show = [laidOut](QLabel* label, const QString& text, Qt::TextElideMode mode) {
        const QString shown = laidOut ? PlainText::elided(label, text, mode) : text;
        if (label->text() != shown)
            label->setText(shown);
    };
    show(ui->label_title, title, Qt::ElideRight);
    show(ui->label_file_path, path, Qt::ElideMiddle);
}

bool DownloadItem::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && (watched == ui->label_title || watched == ui->label_file_path)) {
        labelsPlaced = true;
        showTitleAndPath();
    }
    return QWidget::eventFilter(watched, event);
}

void DownloadItem::setIndex(int number)
{
    ui->label_idx->setText(QString::number(number));
    QPalette shade = palette();
    const QColor colour = number % 2 ? QColor(48, 48, 48, 160) : QColor(32, 32, 32, 160);
    shade.setBrush(QPalette::All, QPalette::Window, QBrush(colour));
    setPalette(shade);
}

void DownloadItem::updateState()
{
    if (!task)
        return;
    // One reading of the state for all the buttons; a change meanwhile shows at the next
    // refresh.
    const int state = task->lockedState();
    // The list refreshes every second: a row whose task shows the same sets nothing.
    const int progress = state == Task::Running ? task->progress() : -1;
    if (state == shownState && progress == shownProgress)
        return;
    shownState = state;
    shownProgress = progress;

    // A button that goes out of use keeps the keyboard to itself rather than handing it
    // on to the next one: a second key press meant for "Reload" must not remove the task.
    for (QPushButton* button : {ui->btn_play, ui->btn_folder}) {
        const bool usable = state == Task::Finished || (state == Task::Failed && button == ui->btn_folder);
        if (!usable && button->hasFocus())
            button->clearFocus();
    }

    // A task whose file name was taken when its result was ready wrote under another; it
    // says so as it finishes.
    const QString written = task->filePath();
    if (written != path) {
        path = written;
        ui->label_file_path->setToolTip(PlainText::toolTip(path));
        showTitleAndPath();
    }
    switch (state) {
    case Task::Failed:
        ui->btn_play->setEnabled(false);
        setIconIfOther(ui->btn_folder, iconReload);
        ui->btn_folder->setToolTip(tr("Reload"));
        ui->btn_folder->setEnabled(true);
        break;
    case Task::Finished:
        setIconIfOther(ui->btn_folder, iconFolder);
        ui->btn_folder->setToolTip(tr("Open directory"));
        ui->btn_folder->setEnabled(true);
        ui->btn_play->setEnabled(true);
        break;
    case Task::Running:
    case Task::Waiting:
        setIconIfOther(ui->btn_folder, iconFolder);
        setIconIfOther(ui->btn_play, iconPlay);
        ui->btn_play->setEnabled(false);
        ui->btn_folder->setEnabled(false);
        break;
    default:
        ui->btn_folder->setEnabled(false);
        break;
    }

    const QString text = task->stateText();
    if (ui->label_status->text() != text) {
        ui->label_status->setText(text);
        // The progress is painted at once, not when the event loop next gets to it.
        ui->label_status->repaint();
    }
}

void DownloadItem::on_btn_play_clicked()
{
    if (task->quality == Task::Video) {
        // The video is the file itself: the desktop's player opens it.
        Desktop::instance()->openFile(task->filePath());
        return;
    }
    PlayWidget::instance()->play(task->filePath(), task->formatInfo().title, false);
    // Enabled again by the next refresh.
    ui->btn_play->setEnabled(false);
    shownState = -1;
}

void DownloadItem::on_btn_folder_clicked()
{
    // The refresh below may destroy this row: keep the task in hand, not the row.
    const QSharedPointer<Task> shown = task;
    if (shown->lockedState() == Task::Finished)
        shown->openFolder();
    if (shown->lockedState() == Task::Failed)
        shown->reload();
    refreshList();
}

void DownloadItem::on_btn_close_clicked()
{
    // The question runs an event loop of its own, during which the list may be rebuilt
    // and this row destroyed; and the refresh after the removal destroys it for sure.
    // From here on only the local task is used.
    const QSharedPointer<Task> shown = task;
    if (!Config::instance()->remove_ignore) {
        RemoveDialog question(MainWindow::instance());
        if (question.exec() == QDialog::Rejected)
            return;
    }
    shown->remove();
    refreshList();
}
