/*
 * Draws the frameless windows' own title bar: a label plus close, tray and maximize buttons, whose
 * pictures switch to hot versions under the pointer. A left press on free title space starts a
 * window drag. SystemMove performs it where needed; otherwise mouseMoveEvent moves the window by
 * hand from dragOrigin until release. Presses in the top strip, on a button or in the main
 * window's resize zones start nothing. Double clicks and the maximize button toggle the main
 * window, and showsMaximize records which icon that button shows and whether drags are allowed.
 */
#include "ui/customtitle.h"

#include "platform/systemmove.h"
#include "ui/mainwindow.h"
#include "ui_customtitle.h"

#include <QMouseEvent>

namespace {
// Height of the band along the top of the main window's title that is left to the
// window's own resizing.
const int topStripHeight = 5;
} // namespace

// dragOrigin holds noDrag whenever no hand-made drag is under way.
const QPoint CustomTitle::noDrag(-1, -1);

CustomTitle::CustomTitle(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_CustomTitle)
{
    ui->setupUi(this);
    // Tracking delivers move events with no button held, so the hover pictures follow the pointer;
    // the label gets the same below.
    setAttribute(Qt::WA_MouseTracking);
    setObjectName("CustomTitle");
    maximizeIcon = QIcon("images/maximize_btn_1.png");
    maximizeHotIcon = QIcon("images/maximize_btn_2.png");
    restoreIcon = QIcon("images/minimize_btn_1.png");
    restoreHotIcon = QIcon("images/minimize_btn_2.png");
    trayButtonIcon = QIcon("images/tray_btn_1.png");
    trayButtonHotIcon = QIcon("images/tray_btn_2.png");
    closeIcon = QIcon("images/close_btn_1.png");
    closeHotIcon = QIcon("images/close_btn_2.png");
    dialogCloseIcon = QIcon("images/close_btn_11.png");
    dialogCloseHotIcon = QIcon("images/close_btn_22.png");
    ui->label->setAttribute(Qt::WA_MouseTracking);
}

CustomTitle::~CustomTitle()
{
    delete ui;
}

void CustomTitle::setup(bool dialog)
{
    dialogMode = dialog;
    if (dialog) {
        ui->btn_maximize->hide();
        ui->btn_tray->hide();
        ui->btn_close->setIcon(dialogCloseIcon);
    }
    // The label takes the window's title once, when setup runs; later changes come through
    // setText.
    ui->label->setText(window()->windowTitle());
}

void CustomTitle::setText(const QString& text)
{
    ui->label->setText(text);
}

bool CustomTitle::isButtonHovered() const
{
    // Hover is read from which picture each button shows, compared by cache key: a button showing
    // its hot picture was under the pointer at the last move.
    const qint64 close = ui->btn_close->icon().cacheKey();
    const qint64 tray = ui->btn_tray->icon().cacheKey();
    const qint64 maximize = ui->btn_maximize->icon().cacheKey();
    return close == closeHotIcon.cacheKey() || close == dialogCloseHotIcon.cacheKey()
        || tray == trayButtonHotIcon.cacheKey() || maximize == maximizeHotIcon.cacheKey()
        || maximize == restoreHotIcon.cacheKey();
}

bool CustomTitle::isOverButton(const QPoint& pos) const
{
    if (ui->btn_close->geometry().contains(pos))
        return true;
    // In dialog mode the hidden tray and maximize buttons don't count.
    return !dialogMode
        && (ui->btn_tray->geometry().contains(pos) || ui->btn_maximize->geometry().contains(pos));
}

bool CustomTitle::isInTopStrip(const QPoint& pos) const
{
    // Only outside dialog mode: rows 0 to 4 of the title, across its full width.
    return !dialogMode && pos.y() >= 0 && pos.y() < topStripHeight && pos.x() >= 0 && pos.x() < width();
}

bool CustomTitle::inMainWindow() const
{
    return MainWindow::instance() && window() == MainWindow::instance();
}

void CustomTitle::showButtonPictures(const QPoint* pos)
{
    // With a null pos, such as when the pointer has left, every button gets its plain picture.
    const auto over = [pos](const QWidget* button) { return pos && button->geometry().contains(*pos); };
    const bool overClose = over(ui->btn_close);
    if (dialogMode)
        ui->btn_close->setIcon(overClose ? dialogCloseHotIcon : dialogCloseIcon);
    else
        ui->btn_close->setIcon(overClose ? closeHotIcon : closeIcon);
    ui->btn_tray->setIcon(over(ui->btn_tray) ? trayButtonHotIcon : trayButtonIcon);
    // showsMaximize is true while the window is not maximized, so the button offers maximize;
    // otherwise it offers restore.
    if (showsMaximize)
        ui->btn_maximize->setIcon(over(ui->btn_maximize) ? maximizeHotIcon : maximizeIcon);
    else
        ui->btn_maximize->setIcon(over(ui->btn_maximize) ? restoreHotIcon : restoreIcon);
}

void CustomTitle::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}

void CustomTitle::mouseMoveEvent(QMouseEvent* event)
{
    // The plain handler leaves the move to the parents: the main window sees it too.
    QWidget::mouseMoveEvent(event);
    const QPoint pos = event->pos();
    showButtonPictures(&pos);
    // The window moves only while a hand-made drag runs and it isn't maximized.
    if (dragOrigin == noDrag || !showsMaximize)
        return;
    // Moves the window by the change since the last event and takes the new point as origin: going
    // from (100, 100) to (104, 98) moves it by (4, -2).
    const QPoint delta = event->globalPos() - dragOrigin;
    dragOrigin = event->globalPos();
    window()->move(window()->pos() + delta);
}

void CustomTitle::mousePressEvent(QMouseEvent* event)
{
    // Left unaccepted, the press reaches the main window, which decides about a resize.
    QWidget::mousePressEvent(event);
    // A double click comes here too, through the plain double-click handler: it starts no drag.
    if (event->type() != QEvent::MouseButtonPress || event->button() != Qt::LeftButton)
        return;
    if (isInTopStrip(event->pos()) || isOverButton(event->pos()))
        return;
    // The main window's resize zones reach into the title at its edges: a press there
    // resizes, it doesn't also drag.
    if (inMainWindow() && MainWindow::instance()->hitTest(event->globalPos()) != 0)
        return;
    // A maximized window is not dragged.
    if (!showsMaximize)
        return;
    // Here the window system moves the window, so dragOrigin stays noDrag.
    if (SystemMove::isNeeded()) {
        SystemMove::startMove(window());
        return;
    }
    dragOrigin = event->globalPos();
}

void CustomTitle::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    // Any release ends the drag, whatever the button.
    dragOrigin = noDrag;
}

void CustomTitle::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    showButtonPictures(nullptr);
}

void CustomTitle::mouseDoubleClickEvent(QMouseEvent* event)
{
    QWidget::mouseDoubleClickEvent(event);
    // Accepted, so the double click doesn't go on to the parent widgets.
    event->accept();
    // A double click over a button, judged by its hot picture, is left to that button.
    if (!inMainWindow() || isButtonHovered())
        return;
    // The first press of the double click may have started a drag; it ends here, before the window
    // changes size.
    dragOrigin = noDrag;
    // In the top strip, a double click toggles vertical maximize only; elsewhere it acts like the
    // maximize button.
    if (isInTopStrip(event->pos()))
        MainWindow::instance()->toggleVerticalMaximize();
    else
        on_btn_maximize_clicked();
}

void CustomTitle::on_btn_maximize_clicked()
{
    MainWindow* mainWindow = MainWindow::instance();
    if (!mainWindow)
        return;
    if (showsMaximize) {
        mainWindow->toggleMaximize();
        // The plain picture goes on here; the hot one returns with the next mouse move.
        ui->btn_maximize->setIcon(restoreIcon);
        showsMaximize = false;
    } else {
        mainWindow->restoreNormal();
        ui->btn_maximize->setIcon(maximizeIcon);
        showsMaximize = true;
    }
}

void CustomTitle::on_btn_tray_clicked()
{
    if (MainWindow::instance())
        MainWindow::instance()->hideToTray();
}

void CustomTitle::on_btn_close_clicked()
{
    // In the main window, closing goes through requestClose rather than closing the window
    // directly; any other window just closes.
    if (inMainWindow())
        MainWindow::instance()->requestClose();
    else
        window()->close();
}
