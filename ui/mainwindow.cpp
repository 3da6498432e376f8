/*
 * Runs the frameless main window, which draws its own resize zones from mouse events and hides to
 * the tray when minimised. A one-second timer starts the task manager's next task and refreshes
 * the download list while it is in sight. A 200 ms timer watches the clipboard, animates the
 * downloads tab's caption and answers another instance's show request. The home page's address
 * field stays locked from startSearch() until the download dialog's end signal. One window pointer
 * backs instance(): the constructor sets it and the destructor clears it.
 */
#include "ui/mainwindow.h"

#include "engine/config.h"
#include "engine/hosts.h"
#include "engine/log.h"
#include "engine/parsersfactory.h"
#include "engine/taskmanager.h"
#include "platform/desktop.h"
#include "platform/singleinstance.h"
#include "platform/systemmove.h"
#include "platform/windowactivation.h"
#include "ui/closedialog.h"
#include "ui/fontsubstitution.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>

namespace {

// Null before the constructor runs and after the destructor, so instance() can return null.
MainWindow* instancePtr = nullptr;

// The widths of the resize zones along the window's edges.
const int edgeZone = 9;
// Only the plain top edge uses this narrower zone; the top corners still use edgeZone.
const int topEdgeZone = 4;

// Maps a hitTest() code to a cursor: 1 and 3 are the top-left and bottom-right corners, 2 and 4
// the other diagonal, 5 and 7 the left and right sides, 6 and 8 the top and bottom; 0 gives the
// arrow.
Qt::CursorShape cursorForEdge(int edge)
{
    switch (edge) {
    case 1:
    case 3:
        return Qt::SizeFDiagCursor;
    case 2:
    case 4:
        return Qt::SizeBDiagCursor;
    case 5:
    case 7:
        return Qt::SizeHorCursor;
    case 6:
    case 8:
        return Qt::SizeVerCursor;
    default:
        return Qt::ArrowCursor;
    }
}

// The same codes as Qt edges, for a resize run by the system; 0 or any unknown code gives no edge.
Qt::Edges edgesOf(int edge)
{
    switch (edge) {
    case 1:
        return Qt::TopEdge | Qt::LeftEdge;
    case 2:
        return Qt::TopEdge | Qt::RightEdge;
    case 3:
        return Qt::BottomEdge | Qt::RightEdge;
    case 4:
        return Qt::BottomEdge | Qt::LeftEdge;
    case 5:
        return Qt::LeftEdge;
    case 6:
        return Qt::TopEdge;
    case 7:
        return Qt::RightEdge;
    case 8:
        return Qt::BottomEdge;
    default:
        return Qt::Edges();
    }
}

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , ui(new Ui_MainWindow)
{
    ui->setupUi(this);
    // Set before the rest of the set-up, so instance() already answers while the constructor is
    // still running.
    instancePtr = this;
    // Runs after setupUi(), so the family checked is the one the form assigned.
    FontSubstitution::emboldenHeavyFaces(this);

    setWindowTitle("Quillmoor");
    // Without a frame the system draws no border, so resizing falls to hitTest() and the mouse
    // handlers below.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_OpaquePaintEvent);
    ui->title->setup(false);
    // Mouse tracking delivers moves with no button held, which lets the resize cursor follow the
    // pointer.
    setAttribute(Qt::WA_MouseTracking);
    setAttribute(Qt::WA_AlwaysShowToolTips);
    ui->main_tab->setCurrentWidget(ui->page);
    // The argument is ignored: the call enables or disables both buttons from the field's actual
    // text, empty at this point.
    on_search_text_textChanged(QString());
    createTrayMenu();
    ui->player_widget->setEnabled(false);
    // false: the download view keeps what it has; only the title and the tray actions' texts are
    // set.
    retranslate(false);

    // Each tick starts at most one queued task and refreshes the list if it is in sight.
    downloadTimer.setInterval(1000);
    connect(&downloadTimer, &QTimer::timeout, this, &MainWindow::slot_downlad_timer_tick);
    downloadTimer.start();
    pollTimer.setInterval(200);
    connect(&pollTimer, &QTimer::timeout, this, &MainWindow::slot_downlad_timer_tick2);
    pollTimer.start();

    centre();
    // Gives a first restore from maximised the centred starting size to return to.
    normalGeometry = frameGeometry();

    // As a child of the field, the clear button is placed inside the field's right end by
    // placeClearButton().
    ui->btn_clear->setParent(ui->search_text);
    ui->download_widget->hide();
    ui->download_widget->hideCancelButton();
    // signal_end unlocks the address field; signal_download brings back the home page's idle
    // layout.
    connect(ui->download_widget, &DownloadDialog::signal_end, this, &MainWindow::slot_build_end);
    connect(ui->download_widget, &DownloadDialog::signal_download, this, &MainWindow::slot_download_click);
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &MainWindow::slot_clipboard_changed);
    // The keyboard starts in the address field, as on every return to the home page.
    ui->search_text->setFocus(Qt::OtherFocusReason);
}

MainWindow::~MainWindow()
{
    instancePtr = nullptr;
    qDebug() << "MainWindow::~MainWindow()";
    delete ui;
}

MainWindow* MainWindow::instance()
{
    return instancePtr;
}

void MainWindow::createTrayMenu()
{
    trayMenu = new QMenu(this);
    trayMenu->setStyleSheet("selection-color: #fff; selection-background-color: #04d;");
    openAction = new QAction(QIcon("images/icon.png"), tr("Open"), this);
    // Queued: the slot runs only after the menu's own handling of the click has returned.
    connect(openAction, &QAction::triggered, this, &MainWindow::slot_action_open, Qt::QueuedConnection);
    trayMenu->addAction(openAction);
    trayMenu->addSeparator();
    exitAction = new QAction(QIcon("images/icon_exit.png"), tr("Exit"), this);
    connect(exitAction, &QAction::triggered, this, &MainWindow::slot_action_exit, Qt::QueuedConnection);
    trayMenu->addAction(exitAction);

    // Created hidden; hideToTray() shows it and iconActivated() hides it, and inTray() reads that
    // visibility.
    trayIcon = new QSystemTrayIcon(QIcon("images/icon.png"), this);
    trayIcon->setContextMenu(trayMenu);
    setWindowIcon(QIcon("images/icon.png"));
    connect(trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::iconActivated);
}

void MainWindow::retranslate(bool rebuildDownloads)
{
    // The download view is rebuilt first, then the title and the tray actions get their new texts.
    if (rebuildDownloads)
        ui->download_view->rebuild();
    ui->title->setText(tr("Quillmoor") + " v" + Config::version);
    openAction->setText(tr("Open"));
    exitAction->setText(tr("Exit"));
}

void MainWindow::refreshDownloads()
{
    ui->download_view->refresh();
}

// ---- geometry

QRect MainWindow::availableArea() const
{
    // Falls back to the primary screen, then to the window's own size at the origin when no screen
    // is known.
    const QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen();
    return where ? where->availableGeometry() : QRect(0, 0, width(), height());
}

QPoint MainWindow::centredPlace(const QSize& frame, const QRect& area)
{
    // Example: a 1000x800 frame in a 1280x720 area centres at left 140, top -40, bottom 759; it is
    // pulled up to end at bottom 719 (top -80), then pushed down to top 0, giving (140,0): the
    // bottom overhangs, not the top.
    QRect placed(QPoint(0, 0), frame);
    placed.moveCenter(area.center());
    // Wholly inside the area; larger than it, from its top-left corner, so that the title
    // bar and its buttons stay on the screen.
    placed.moveRight(qMin(placed.right(), area.right()));
    placed.moveBottom(qMin(placed.bottom(), area.bottom()));
    placed.moveLeft(qMax(placed.left(), area.left()));
    placed.moveTop(qMax(placed.top(), area.top()));
    return placed.topLeft();
}

void MainWindow::centre()
{
    // Centred on whichever screen the window is on now, using its current size.
    move(centredPlace(frameGeometry().size(), availableArea()));
}

void MainWindow::restoreNormal()
{
    // The saved size is applied and then centred, so the saved position itself is not kept.
    maximized = false;
    setGeometry(normalGeometry);
    centre();
    verticallyMaximized = false;
}

void MainWindow::toggleMaximize()
{
    if (maximized) {
        restoreNormal();
        return;
    }
    // When already stretched vertically, the size before that stretch is kept for restoring, not
    // the stretched one.
    normalGeometry = verticallyMaximized ? verticalGeometry : geometry();
    maximized = true;
    // availableGeometry excludes the panels the system reserves, so the window fills the usable
    // area.
    setGeometry(availableArea());
    verticallyMaximized = false;
}

void MainWindow::toggleVerticalMaximize()
{
    if (!verticallyMaximized) {
        // Saved so the second call can return to this height and left edge.
        verticalGeometry = geometry();
        const QRect area = availableArea();
        QRect stretched = geometry();
        stretched.setTop(area.top());
        stretched.setBottom(area.bottom());
        setGeometry(stretched);
        verticallyMaximized = true;
    } else {
        QRect back = verticalGeometry;
        // Keeps the current width: the saved left plus the present right-minus-left. Example:
        // saved left 100, now spanning 300 to 1099, gives right 899, so 800 wide again at the
        // saved x.
        back.setRight(back.left() + geometry().right() - geometry().left());
        setGeometry(back);
        verticallyMaximized = false;
    }
    // Either way the window no longer counts as fully maximised, so toggleMaximize() next saves
    // and maximises.
    maximized = false;
}

int MainWindow::hitTest(const QPoint& globalPos) const
{
    // Distances are absolute, so points up to a zone's width outside the window match as well.
    const QRect r = geometry();
    const int l = qAbs(globalPos.x() - r.left());
    const int t = qAbs(globalPos.y() - r.top());
    const int rr = qAbs(globalPos.x() - r.right());
    const int b = qAbs(globalPos.y() - r.bottom());
    // Corners come before sides and the left side before the others. Example: a point at left+3,
    // bottom-2 matches no top corner or bottom-right, then the left test with b 2 <= 9 gives 4,
    // the bottom-left corner.
    if (l <= edgeZone && t <= edgeZone)
        return 1;
    if (rr <= edgeZone && t <= edgeZone)
        return 2;
    if (rr <= edgeZone && b <= edgeZone)
        return 3;
    if (l <= edgeZone)
        return b <= edgeZone ? 4 : 5;
    if (t <= topEdgeZone)
        return 6;
    if (rr <= edgeZone)
        return 7;
    if (b <= edgeZone)
        return 8;
    return 0;
}

void MainWindow::restoreCursor()
{
    // Resets only the four resize shapes, leaving any other cursor the window was given.
    switch (cursor().shape()) {
    case Qt::SizeFDiagCursor:
    case Qt::SizeBDiagCursor:
    case Qt::SizeHorCursor:
    case Qt::SizeVerCursor:
        setCursor(Qt::ArrowCursor);
        break;
    default:
        break;
    }
}

void MainWindow::mousePressEvent(QMouseEvent* event)
{
    // The zone under the press arms the local drag in mouseMoveEvent().
    resizeEdge = hitTest(event->globalPos());
    // Without the maximise button shown, or with a title-bar button under the pointer, nothing
    // resizes.
    if (!ui->title->showsMaximize || ui->title->isButtonHovered())
        resizeEdge = 0;
    // Where SystemMove::isNeeded(), the system runs the resize itself and the local drag is
    // disarmed.
    if (resizeEdge != 0 && SystemMove::isNeeded()) {
        SystemMove::startResize(this, edgesOf(resizeEdge));
        resizeEdge = 0;
    }
}

void MainWindow::mouseReleaseEvent(QMouseEvent*)
{
    // Ends any local drag; moves after this only update the cursor.
    resizeEdge = 0;
}

void MainWindow::mouseMoveEvent(QMouseEvent* event)
{
    // No zone is live here, so a resize cursor left from before is dropped.
    if (!ui->title->showsMaximize || ui->title->isButtonHovered()) {
        restoreCursor();
        return;
    }
    const int x = event->globalPos().x();
    const int y = event->globalPos().y();
    QRect r = geometry();
    // While a press has armed a zone, the matching edges of the rectangle follow the pointer.
    switch (resizeEdge) {
    case 7:
        r.setRight(x);
        break;
    case 5:
        r.setLeft(x);
        // Keeps the minimum width by clamping against the right edge. Example: right 999,
        // minimumWidth 400, pointer at 700: 999+1-700 = 300 < 400, so left becomes 599.
        if (r.right() + 1 - x < minimumWidth())
            r.setLeft(r.right() - minimumWidth());
        break;
    case 6:
        r.setTop(y);
        if (r.bottom() + 1 - y < minimumHeight())
            r.setTop(r.bottom() - minimumHeight());
        // A top or bottom drag ends the vertical stretch, so the next toggle stretches again
        // instead of restoring.
        verticallyMaximized = false;
        break;
    case 8:
        r.setBottom(y);
        verticallyMaximized = false;
        break;
    case 1:
        r.setTopLeft(QPoint(x, y));
        break;
    case 2:
        r.setTopRight(QPoint(x, y));
        break;
    case 3:
        r.setBottomRight(QPoint(x, y));
        break;
    case 4:
        r.setBottomLeft(QPoint(x, y));
        break;
    default:
        break;
    }
    // With no press (edge 0) the geometry stays and only the cursor below changes.
    if (resizeEdge > 0)
        setGeometry(r);
    // The cursor shows the zone under the pointer now, not the one being dragged.
    const int edge = hitTest(event->globalPos());
    if (edge == 0)
        restoreCursor();
    else
        setCursor(cursorForEdge(edge));
}

void MainWindow::placeClearButton()
{
    // 32 px in from the field's right end, at its top; re-run whenever the field may have a new
    // width.
    ui->btn_clear->move(ui->search_text->frameGeometry().width() - 32, 0);
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    placeClearButton();
    // The list may have missed refreshes while hidden; it catches up on show.
    refreshListInSight();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    placeClearButton();
}

void MainWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange) {
        // The tray hiding is queued so it runs after the base class has handled the state change.
        if (windowState() & Qt::WindowMinimized) {
            // Hidden once the system has finished minimising; without a tray a minimise
            // stays a minimise.
            if (QSystemTrayIcon::isSystemTrayAvailable())
                QMetaObject::invokeMethod(this, &MainWindow::hideToTray, Qt::QueuedConnection);
        } else if (windowState() & Qt::WindowMaximized) {
            const QRect area = availableArea();
            // geometry() is taken as the normal size only while the frame does not yet fill the
            // area.
            if (frameGeometry().width() != area.width() || frameGeometry().height() != area.height())
                normalGeometry = geometry();
        }
    }
    QMainWindow::changeEvent(event);
    // After the base class, so the list, skipped while minimised, catches up once restored.
    if (event->type() == QEvent::WindowStateChange)
        refreshListInSight();
    if (event->type() == QEvent::LanguageChange) {
        // Resets the texts the form set; the title and tray actions are set by retranslate().
        ui->retranslateUi(this);
        qDebug() << "Translate";
    }
}

// ---- tray and front

bool MainWindow::inTray() const
{
    // The icon is shown only by hideToTray() and hidden by iconActivated(), so its visibility
    // stands for being in the tray.
    return trayIcon->isVisible();
}

void MainWindow::hideToTray()
{
    // A second call, say queued from changeEvent() after the close question, does nothing.
    if (inTray())
        return;
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // Hidden without a tray there would be no way back.
        showMinimized();
        return;
    }
    // Only its size survives a return: iconActivated() applies it and then re-centres.
    trayGeometry = geometry();
    hide();
    trayIcon->show();
    // 10000 ms, unless the tray_ignore setting is on or the system can't show messages.
    if (!Config::instance()->tray_ignore && QSystemTrayIcon::supportsMessages())
        trayIcon->showMessage(QString(), "Quillmoor", QSystemTrayIcon::Information, 10000);
    trayIcon->setToolTip(tr("Quillmoor"));
}

void MainWindow::iconActivated(QSystemTrayIcon::ActivationReason reason)
{
    // Only a click, double click or middle click restores; other activations, such as a
    // context-menu request, do nothing here.
    if (reason != QSystemTrayIcon::DoubleClick && reason != QSystemTrayIcon::Trigger
        && reason != QSystemTrayIcon::MiddleClick)
        return;
    // A visible window is neither re-shown nor moved.
    if (!isHidden())
        return;
    // Clears a minimised state so the shown window is not left minimised.
    setWindowState(Qt::WindowActive);
    show();
    trayIcon->hide();
    // trayGeometry is invalid until the first hideToTray(), leaving the current size then.
    if (trayGeometry.isValid())
        setGeometry(trayGeometry);
    centre();
    bringToFront();
}

void MainWindow::bringToFront()
{
    // The window ends centred on its screen each time it is brought forward.
    WindowActivation::bringToFront(this);
    centre();
}

void MainWindow::slot_action_open()
{
    // Through the tray path, so a window already visible is not moved.
    iconActivated(QSystemTrayIcon::Trigger);
}

void MainWindow::slot_action_exit()
{
    iconActivated(QSystemTrayIcon::Trigger);
    // Tab 1 is the downloads page, so the close question, if any, opens over it.
    ui->main_tab->setCurrentIndex(1);
    requestClose();
}

QDialog* MainWindow::openDialog() const
{
    // A modal widget that is not a dialog is passed over for the visible direct-child dialogs.
    if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
        return modal;
    // The first visible direct-child dialog; null when none is visible.
    const QList<QDialog*> dialogs = findChildren<QDialog*>(QString(), Qt::FindDirectChildrenOnly);
    for (QDialog* dialog : dialogs) {
        if (dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// ---- closing

void MainWindow::requestClose()
{
    // The tray's Exit while the question is open asks nothing more.
    if (closeQuestion) {
        WindowActivation::bringToFront(closeQuestion);
        return;
    }
    // Closes without asking when no task runs or the close_ignore setting is on.
    if (TaskManager::instance()->tasks(Task::Running).isEmpty() || Config::instance()->close_ignore) {
        close();
        return;
    }
    CloseDialog dialog(this);
    dialog.setModal(true);
    // Points at the local dialog only while exec() runs; a call re-entered from within that loop
    // brings it forward instead of nesting.
    closeQuestion = &dialog;
    dialog.exec();
    closeQuestion = nullptr;
    switch (dialog.choice) {
    case CloseDialog::Close:
        close();
        break;
    case CloseDialog::Minimize:
        hideToTray();
        break;
    // Any other choice leaves the window as it was.
    default:
        break;
    }
}

// ---- timers

void MainWindow::slot_downlad_timer_tick()
{
    // Null when nothing waits; one task at most starts per tick.
    const QSharedPointer<Task> task = TaskManager::instance()->nextTask();
    if (task) {
        Log() << "slot_downlad_timer_tick()" << task->formatInfo().title << task->lockedState();
        task->startDownload();
    }
    // Runs whether or not a task started, so states and progress stay current.
    refreshListInSight();
}

void MainWindow::refreshListInSight()
{
    // A list nobody sees (another page, the window in the tray or minimised) catches up
    // when it is back in sight.
    if (ui->main_tab->currentIndex() == 1 && isVisible() && !isMinimized())
        ui->download_view->refresh();
}

void MainWindow::slot_downlad_timer_tick2()
{
    // Clipboard first, so a search it starts is under way before the show request brings the
    // window forward.
    watchClipboard();
    updateDownloadsCaption();
    answerShowRequest();
}

void MainWindow::slot_clipboard_changed()
{
    // Only a flag: the text is read on the next 200 ms poll by watchClipboard().
    clipboardChanged = true;
}

void MainWindow::watchClipboard()
{
    // While the watch is off, a search runs or a dialog is up, the new text waits for its
    // turn.
    if (Config::instance()->auto_find_ignore || !clipboardChanged || !ui->search_text->isEnabled() || openDialog())
        return;
    // The clipboard selection proper, not the mouse selection some systems keep.
    const QString text = QApplication::clipboard()->text(QClipboard::Clipboard);
    // The search goes to the service's own address for the text: a text that merely
    // mentions a video may point anywhere, even at a private page.
    QString address;
    // A repeated or unrecognised text clears the flag, so it is not read again until the clipboard
    // changes.
    if (text == lastClipboardText || !ParsersFactory::isKnownAddress(text, &address)) {
        clipboardChanged = false;
        return;
    }
    if (inTray())
        iconActivated(QSystemTrayIcon::Trigger);
    ui->search_text->setText(address);
    // A refused search leaves the flag set and lastClipboardText unchanged, so the same text is
    // tried again on the next poll.
    if (!startSearch())
        return;
    clipboardChanged = false;
    ui->search_text->selectAll();
    // Tab 0 is the home page, where the search runs.
    ui->main_tab->setCurrentIndex(0);
    bringToFront();
    lastClipboardText = text;
}

void MainWindow::updateDownloadsCaption()
{
    // The tasks still to do: waiting or downloading.
    const int unfinished = TaskManager::instance()->unfinishedCount();
    static const char* const dots[] = {".  ", ".. ", "..."};
    // Counts every 200 ms poll, so the dots step whether or not anything is unfinished.
    ++animationCounter;
    QString caption = tr("Downloaded");
    QStringList turns;
    if (unfinished != 0) {
        // Example: 3 unfinished with the counter at 4 gives ".. " (4 % 3 = 1): "Downloaded  ( 3..
        // )". All three variants go as turn texts, so the tab keeps the width of the widest; with
        // none unfinished the list is empty and the tab fits its plain text.
        const QString stem = caption + "  ( " + QString::number(unfinished);
        for (const char* animation : dots)
            turns << stem + animation + " )";
        caption = turns.at(animationCounter % 3);
    }
    // setTabText() lays out the bar again only when the text or its variants changed.
    ui->main_tab->setTabText(1, caption, turns);
}

void MainWindow::answerShowRequest()
{
    // Returns at once unless SingleInstance reports a pending request for the shared segment.
    if (!SingleInstance::takeShowRequest(sharedMemory))
        return;
    // Whatever question is open comes forward, never the window over it.
    if (QDialog* dialog = openDialog())
        WindowActivation::bringToFront(dialog);
    else if (inTray())
        slot_action_open();
    else
        bringToFront();
}

// ---- the home page

void MainWindow::on_search_text_textChanged(const QString&)
{
    const bool hasText = !ui->search_text->text().isEmpty();
    // Both buttons follow whether the field holds text.
    ui->start_search_btn->setEnabled(hasText);
    ui->btn_clear->setEnabled(hasText);
}

void MainWindow::on_search_text_returnPressed()
{
    // Enter does nothing while the search button is off: an empty field or a search under way.
    if (ui->start_search_btn->isEnabled())
        on_start_search_btn_clicked();
}

void MainWindow::on_start_search_btn_clicked()
{
    startSearch();
}

bool MainWindow::startSearch()
{
    const QString text = ui->search_text->text();
    // Refused while a parse is still under way: the page stays as it is.
    if (!ParsersFactory::instance()->check(text))
        return false;
    // The field and both buttons stay disabled until slot_build_end(); watchClipboard() waits on
    // that.
    ui->download_widget->show();
    ui->start_search_btn->setEnabled(false);
    ui->btn_clear->setEnabled(false);
    ui->search_text->setEnabled(false);
    ui->label_example->hide();
    ui->fan_widget->hide();
    // Fixed height while the download dialog shows; slot_download_click() gives Expanding back.
    ui->search_widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return true;
}

void MainWindow::slot_build_end()
{
    // Undoes the locks set by startSearch().
    ui->btn_clear->setEnabled(true);
    ui->start_search_btn->setEnabled(true);
    ui->search_text->setEnabled(true);
    // A check that ends while another page is shown leaves the keyboard there.
    if (ui->main_tab->currentWidget() != ui->page)
        return;
    // A page with something to download has taken the keyboard; one without (nothing
    // found, no connection) leaves it to the address, to be corrected.
    const QWidget* focused = focusWidget();
    if (!focused || !focused->isEnabled() || !focused->isVisible() || !ui->download_widget->isAncestorOf(focused))
        focusAddress();
}

void MainWindow::slot_download_click()
{
    // The idle layout of the home page returns, the reverse of startSearch().
    ui->download_widget->hide();
    ui->fan_widget->show();
    ui->label_example->show();
    ui->search_widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    focusAddress();
}

void MainWindow::focusAddress()
{
    // Selected, so that the next address typed replaces the last.
    ui->search_text->setFocus(Qt::OtherFocusReason);
    ui->search_text->selectAll();
}

void MainWindow::on_btn_clear_clicked()
{
    // Clearing fires textChanged, which disables both buttons.
    ui->search_text->clear();
    ui->search_text->setFocus(Qt::OtherFocusReason);
}

void MainWindow::on_main_tab_currentChanged(int index)
{
    qDebug() << "TAB IDX: " << index;
    switch (index) {
    case 0:
        // The field's width may have changed while another tab was shown, so the clear button is
        // placed again.
        ui->search_text->setFocus(Qt::OtherFocusReason);
        placeClearButton();
        break;
    case 1:
        // Refreshed at once rather than on the next one-second tick.
        ui->download_view->refresh();
        break;
    case 2:
        // Settings are loaded each time the options tab is shown.
        ui->page_options->loadSettings();
        break;
    default:
        break;
    }
}

// ---- links to the maker's pages

void MainWindow::openSitePage(const QString& address)
{
    // The address goes to the desktop's handler as given.
    Desktop::instance()->openUrl(QUrl(address));
}

void MainWindow::on_btn_more_programs_2_clicked()
{
    openSitePage(Hosts::siteBase() + "/?more");
}

void MainWindow::on_btn_tw_fan_clicked()
{
    // Both this button and btn_twitter open the same page.
    openSitePage(Hosts::siteUrl("/twitter.php"));
}

void MainWindow::on_btn_twitter_clicked()
{
    openSitePage(Hosts::siteUrl("/twitter.php"));
}

void MainWindow::on_btn_fb_fan_clicked()
{
    // Both this button and btn_facebook open the same page.
    openSitePage(Hosts::siteUrl("/facebook.php"));
}

void MainWindow::on_btn_facebook_clicked()
{
    openSitePage(Hosts::siteUrl("/facebook.php"));
}
