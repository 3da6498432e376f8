#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QSystemTrayIcon>
#include <QTimer>

class QAction;
class QDialog;
class QMenu;
class QSharedMemory;
class Ui_MainWindow;

// The program's one top-level window: frameless, with its own title bar, moved and
// resized from its mouse events, hidden in the system tray. Every second it starts the
// next waiting task; every 200 ms it counts the tasks in the downloads tab's caption,
// watches the clipboard for video addresses and answers a later start of the program.
// Others reach it through instance().
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The window, or null before its construction and after its destruction.
    static MainWindow* instance();

    // Sets again the texts its form does not own; with rebuildDownloads, first rebuilds
    // the download list in the current language.
    void retranslate(bool rebuildDownloads);
    // Brings the download list up to date at once, whichever page is shown.
    void refreshDownloads();

    // To the tray; where the desktop has none, minimised.
    void hideToTray();
    // Closes the program, first asking while tasks wait or download.
    void requestClose();
    // Raises and activates the window and centres it.
    void bringToFront();
    // Back from a maximise to the normal geometry, centred.
    void restoreNormal();
    void toggleMaximize();
    // Stretches the window to the full available height, or back.
    void toggleVerticalMaximize();

    // The frame edge under a screen position: 0 none, 1 top-left, 2 top-right,
    // 3 bottom-right, 4 bottom-left, 5 left, 6 top, 7 right, 8 bottom.
    int hitTest(const QPoint& globalPos) const;
    // Puts the arrow back while a resize cursor shows.
    void restoreCursor();
    // Where a frame of this size goes to be centred on the area: its top-left corner,
    // the frame wholly inside the area, or from the area's top-left when larger.
    static QPoint centredPlace(const QSize& frame, const QRect& area);

    // The single-instance segment whose show request the 200 ms tick answers; not owned,
    // set by the start-up before the event loop runs.
    QSharedMemory* sharedMemory = nullptr;

public slots:
    void on_main_tab_currentChanged(int index);
    void on_start_search_btn_clicked();
    void on_search_text_textChanged(const QString& text);
    void iconActivated(QSystemTrayIcon::ActivationReason reason);
    void slot_downlad_timer_tick();
    void slot_downlad_timer_tick2();
    void slot_action_open();
    void slot_action_exit();
    void slot_build_end();
    void slot_download_click();
    void on_search_text_returnPressed();
    void on_btn_more_programs_2_clicked();
    void on_btn_tw_fan_clicked();
    void on_btn_twitter_clicked();
    void on_btn_fb_fan_clicked();
    void on_btn_facebook_clicked();
    void on_btn_clear_clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private slots:
    void slot_clipboard_changed();

private:
    void createTrayMenu();
    void centre();
    QRect availableArea() const;
    void placeClearButton();
    bool inTray() const;
    // A dialog of this window that is up (a modal question first), or null.
    QDialog* openDialog() const;
    // Starts a page check of the address field; false when the check was refused.
    bool startSearch();
    // The keyboard to the address field, its text selected.
    void focusAddress();
    // Refreshes the download list when it is in sight: its page shown, the window on
    // the screen.
    void refreshListInSight();
    void watchClipboard();
    void updateDownloadsCaption();
    void answerShowRequest();
    void openSitePage(const QString& address);

    QSystemTrayIcon* trayIcon = nullptr;
    QMenu* trayMenu = nullptr;
    QAction* openAction = nullptr;
    QAction* exitAction = nullptr;
    Ui_MainWindow* ui;
    QTimer downloadTimer;
    QTimer pollTimer;
    bool maximized = false;
    QRect normalGeometry;
    QRect verticalGeometry;
    QRect trayGeometry;
    bool verticallyMaximized = false;
    int resizeEdge = 0;

    // The clipboard changed since the watch last read it.
    bool clipboardChanged = true;
    QString lastClipboardText;
    int animationCounter = 0;
    // The close question while it is open.
    QPointer<QDialog> closeQuestion;
};
