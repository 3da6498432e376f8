#pragma once

#include "platform/pinnedfile.h"

#include <QIcon>
#include <QMutex>
#include <QString>
#include <QTimer>
#include <QWidget>

class Ui_PlayWidget;

// The player panel: a title line above back, play/pause and stop buttons, a seek slider,
// the time, a volume slider and a mute button. It plays a copy of the track through the
// engine (FFMpegPlay), drives it through the engine's values and shows them every 100 ms.
class PlayWidget : public QWidget
{
    Q_OBJECT

public:
    // The engine must exist already.
    explicit PlayWidget(QWidget* parent = nullptr);
    ~PlayWidget() override;

    static PlayWidget* instance();
    // Plays `path` under `title`, or restarts it when it is the track already loaded.
    void play(const QString& path, const QString& title, bool fileGrowing);
    void stop();
    void updatePlayButton();

    // Where the track being played is copied to, in the cache folder; the engine reads
    // the copy through the folder, never by this path.
    static QString copyPath();

public slots:
    void slot_tick_timer();
    void on_seek_slider_sliderMoved(int position);
    void on_play_btn_clicked();
    void on_stop_btn_clicked();
    void on_backward_btn_clicked();
    void on_mute_btn_clicked();
    void on_volume_slider_valueChanged(int value);
    void on_seek_slider_valueChanged(int value);

protected:
    void changeEvent(QEvent* event) override;

private:
    static QIcon twoStateIcon(const QString& normal, const QString& disabled);

    Ui_PlayWidget* ui;
    // The time label's width as the form gives it.
    int timeLabelWidth = 0;
    bool trackShown = false;
    QString file;
    // The copy of file the engine plays, held open for as long as the engine may read it.
    PinnedFile copy;
    QString title;
    bool fileGrowing = false;
    QTimer tickTimer;
    QMutex panelMutex;
    QIcon mutedIcon;
    QIcon mutedBlinkIcon;
    QIcon soundOnIcon;
    QIcon pauseIcon;
    QIcon playIcon;

    static PlayWidget* instancePtr;
};
