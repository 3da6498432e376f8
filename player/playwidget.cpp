#include "player/playwidget.h"

#include "engine/singletoncheck.h"
#include "platform/apppaths.h"
#include "player/ffmpegplay.h"
#include "ui_playwidget.h"

#include <QEvent>
#include <QFile>
#include <QMutexLocker>

#include <cstdlib>
#include <vector>

PlayWidget* PlayWidget::instancePtr = nullptr;

namespace {

int waitAnimationCounter = 0;
int muteBlinkCounter = 0;

const char* const plainGroove =
    "QSlider::groove:horizontal:enabled { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
    "stop:0 #fff, stop:1 #fff); }; ";

// The name of the copy of the track being played, in the run's cache folder, which no
// other run works in.
const QString copyName = QStringLiteral("play_task.mp3");

// Copies the track at path (the user's file, read by its path) to the player's copy,
// which takes the place of the last one: a fresh file made in the cache folder and
// written through its descriptor alone. The copy, opened through the cache folder for
// the engine to read; none when the copy fails, which leaves no file.
PinnedFile copyTrack(const QString& path)
{
    const FolderHandle cache = AppPaths::cacheFolder();
    cache.remove(copyName);
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return PinnedFile();
    QFile out;
    if (!FolderHandle::adopt(out, cache.createFile(copyName), QIODevice::WriteOnly))
        return PinnedFile();
    std::vector<char> chunk(1 << 20);
    bool copied = true;
    while (copied) {
        const qint64 got = in.read(chunk.data(), qint64(chunk.size()));
        if (got == 0)
            break;
        copied = got > 0 && out.write(chunk.data(), got) == got;
    }
    copied = out.flush() && copied;
    out.close();
    if (!copied) {
        cache.remove(copyName);
        return PinnedFile();
    }
    return PinnedFile(cache, copyName);
}

} // namespace

PlayWidget::PlayWidget(QWidget* parent)
    : QWidget(parent, Qt::WindowFlags())
    , ui(new Ui_PlayWidget)
{
    ui->setupUi(this);
    timeLabelWidth = ui->time_label->minimumWidth();
    // Track titles come from web pages: shown as they are, never as markup.
    ui->music_title->setTextFormat(Qt::PlainText);
    tickTimer.setInterval(100);
    connect(&tickTimer, &QTimer::timeout, this, &PlayWidget::slot_tick_timer);
    tickTimer.start();
    // Twice: the engine keeps its mute setting, and must exist by now.
    on_mute_btn_clicked();
    on_mute_btn_clicked();
    instancePtr = this;
    mutedIcon = twoStateIcon("images/sound_off_btn.png", "images/sound_on_btn_dis.png");
    mutedBlinkIcon = twoStateIcon("images/sound_off_btn2.png", "images/sound_on_btn_dis.png");
    soundOnIcon = twoStateIcon("images/sound_on_btn.png", "images/sound_on_btn_dis.png");
    pauseIcon = twoStateIcon("images/pause_btn_ico.png", "images/pause_btn_ico_dis.png");
    playIcon = twoStateIcon("images/play_btn_ico.png", "images/play_btn_ico_dis.png");
    ui->mute_btn->setIcon(soundOnIcon);
}

PlayWidget::~PlayWidget()
{
    instancePtr = nullptr;
    // The engine reads the copy by the path of its open file, which leads to another file
    // or none once the copy is closed: the engine stops first.
    if (copy.isOpen() && FFMpegPlay::instance()->fileName() == copy.path())
        FFMpegPlay::instance()->stop();
    copy = PinnedFile();
    AppPaths::cacheFolder().remove(copyName);
    delete ui;
}

PlayWidget* PlayWidget::instance()
{
    QUILLMOOR_CHECK(instancePtr);
    return instancePtr;
}

QString PlayWidget::copyPath()
{
    return AppPaths::tempFile(copyName);
}

QIcon PlayWidget::twoStateIcon(const QString& normal, const QString& disabled)
{
    QIcon icon;
    icon.addFile(normal, QSize(), QIcon::Normal, QIcon::Off);
    icon.addFile(disabled, QSize(), QIcon::Disabled, QIcon::Off);
    return icon;
}

void PlayWidget::play(const QString& path, const QString& newTitle, bool growing)
{
    FFMpegPlay* engine = FFMpegPlay::instance();
    // A track whose play failed is loaded again: the file may be there now.
    if (path + newTitle == file + title && !engine->hasError()) {
        if (engine->state == FFMpegPlay::Paused || engine->state == FFMpegPlay::Stopped)
            on_play_btn_clicked();
        if (engine->state == FFMpegPlay::Playing)
            on_backward_btn_clicked();
        return;
    }

    QMutexLocker lock(&panelMutex);
    file = path;
    title = newTitle;
    fileGrowing = growing;
    ui->music_title->setText(tr("Please Wait"));
    ui->time_label->setText("--:-- / --:--");
    ui->seek_slider->setStyleSheet(plainGroove);
    ui->seek_slider->setValue(0);
    setEnabled(false);
    trackShown = false;

    // The engine must let go of the old copy before it is replaced.
    engine->stop();
    // The engine reads the very copy made, whatever the cache folder's path leads to
    // meanwhile; a failed copy shows as the engine's missing file.
    copy = copyTrack(file);
    engine->setVolume(ui->volume_slider->value());
    engine->play(copy.path(), fileGrowing);
    tickTimer.start();
}

void PlayWidget::stop()
{
    on_stop_btn_clicked();
}

void PlayWidget::updatePlayButton()
{
    const int state = FFMpegPlay::instance()->state;
    if (state < FFMpegPlay::Opening || state > FFMpegPlay::Paused)
        return;
    // While the track opens the controls stay as they are.
    if (state != FFMpegPlay::Opening) {
        const bool loaded = state != FFMpegPlay::Stopped;
        ui->backward_btn->setEnabled(loaded);
        ui->stop_btn->setEnabled(loaded);
        ui->seek_slider->setEnabled(loaded);
    }
    const bool playing = state == FFMpegPlay::Playing;
    ui->play_btn->setIcon(playing ? pauseIcon : playIcon);
    ui->play_btn->setToolTip(playing ? tr("Pause") : tr("Play"));
}

void PlayWidget::on_play_btn_clicked()
{
    FFMpegPlay* engine = FFMpegPlay::instance();
    const int state = engine->state;
    if (state == FFMpegPlay::Playing)
        engine->state = FFMpegPlay::Paused;
    else if (state == FFMpegPlay::Paused || state == FFMpegPlay::Stopped)
        engine->state = FFMpegPlay::Playing;
    updatePlayButton();
}

void PlayWidget::on_stop_btn_clicked()
{
    FFMpegPlay* engine = FFMpegPlay::instance();
    engine->state = FFMpegPlay::Stopped;
    engine->seek(0);
    updatePlayButton();
}

void PlayWidget::on_backward_btn_clicked()
{
    FFMpegPlay::instance()->seek(0);
    updatePlayButton();
}

void PlayWidget::on_mute_btn_clicked()
{
    FFMpegPlay* engine = FFMpegPlay::instance();
    engine->muted = !engine->muted;
    ui->mute_btn->setIcon(engine->muted ? mutedIcon : soundOnIcon);
}

void PlayWidget::on_volume_slider_valueChanged(int value)
{
    FFMpegPlay::instance()->setVolume(value);
}

void PlayWidget::on_seek_slider_sliderMoved(int)
{
    // Seeking goes through valueChanged.
}

void PlayWidget::on_seek_slider_valueChanged(int value)
{
    FFMpegPlay* engine = FFMpegPlay::instance();
    const int decoded = int(engine->decodedMs);
    if (value > decoded) {
        // Not decoded yet: go to the decoded end instead (this slot runs again for it).
        ui->seek_slider->setValue(decoded);
        engine->seek(decoded);
        return;
    }
    if (std::abs(value - int(engine->currentMs)) > 1000) {
        engine->seek(value);
        engine->skipCounter = 10;
    }
}

void PlayWidget::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}

void PlayWidget::slot_tick_timer()
{
    QMutexLocker lock(&panelMutex);
    if (file.isEmpty())
        return;
    FFMpegPlay* engine = FFMpegPlay::instance();
    if (engine->started) {
        const qint64 duration = engine->durationMs;
        if (!trackShown) {
            setEnabled(true);
            updatePlayButton();
            ui->music_title->setText(title);
        }
        trackShown = true;
        // The length shrinks when the track turns out shorter than its header said.
        if (ui->seek_slider->maximum() != int(duration))
            ui->seek_slider->setMaximum(int(duration));
        ui->seek_slider->setValue(int(engine->currentMs));

        const int current = int(engine->currentMs / 1000);
        const int total = int(duration / 1000);
        const QString time =
            QString::asprintf("%02d:%02d / %02d:%02d", current / 60, current % 60, total / 60, total % 60);
        if (ui->time_label->text() != time) {
            ui->time_label->setText(time);
            // Tracks of 100 minutes and more have longer minute counts: the label grows to
            // them rather than cutting off their last digit, and goes back for short ones.
            const int width = qMax(timeLabelWidth, ui->time_label->fontMetrics().horizontalAdvance(time) +
                                                       ui->time_label->contentsMargins().left() +
                                                       ui->time_label->contentsMargins().right() + 2);
            if (ui->time_label->minimumWidth() != width) {
                ui->time_label->setMinimumWidth(width);
                ui->time_label->setMaximumWidth(width);
            }
        }

        float v = float(double(engine->decodedMs) / (double(duration) + 0.000001) + 0.003);
        if (v > 1.0f)
            v = 1.0f;
        const QString groove = QString::asprintf(
            "QSlider::groove:horizontal:enabled { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
            "stop:0 #bbb, stop:%.3f #bbb, stop:%.3f #666, stop:1 #555); };",
            double(v - 0.003f), double(v));
        // Setting the same style sheet again would only restyle the slider for nothing.
        if (ui->seek_slider->styleSheet() != groove)
            ui->seek_slider->setStyleSheet(groove);

        if (engine->isAtEnd())
            on_stop_btn_clicked();
    } else {
        ui->seek_slider->setValue(0);
        if (engine->hasError()) {
            // The engine plays a copy; a missing track is named as the user knows it.
            const bool missing = !QFile::exists(engine->fileName()) && !QFile::exists(file);
            ui->music_title->setText(missing ? tr("File not found:  ") + file : tr("Unable to play track"));
        } else {
            ++waitAnimationCounter;
            if (waitAnimationCounter % 2)
                return;
            const QString t = tr("Please Wait");
            switch ((waitAnimationCounter / 2) % 4) {
            case 0:
                ui->music_title->setText("..." + t + "...");
                break;
            case 1:
                ui->music_title->setText(".." + t + "..");
                break;
            case 2:
                ui->music_title->setText("." + t + ".");
                break;
            default:
                ui->music_title->setText(t);
                break;
            }
        }
    }

    if (engine->muted) {
        ui->volume_slider->setEnabled(false);
        ++muteBlinkCounter;
        ui->mute_btn->setIcon(muteBlinkCounter & 2 ? mutedBlinkIcon : mutedIcon);
    } else {
        ui->volume_slider->setEnabled(true);
    }
}
