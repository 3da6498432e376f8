#pragma once

#include <QIcon>
#include <QPoint>
#include <QWidget>

class Ui_CustomTitle;

// The title bar that every frameless window carries as its form object "title": the
// window's title, and the tray, maximise and close buttons, whose pictures light up under
// the pointer. Dragging it moves the window; in the main window a double click maximises
// or restores it. In a dialog only the close button is shown.
class CustomTitle : public QWidget
{
    Q_OBJECT
public:
    explicit CustomTitle(QWidget* parent = nullptr);
    ~CustomTitle() override;

    // dialog: only the close button, with the dialog's pictures. In both modes the label
    // takes the top-level window's title.
    void setup(bool dialog);
    void setText(const QString& text);
    // True while one of the buttons shows its pointer-over picture.
    bool isButtonHovered() const;
    // pos (title coordinates) lies on a visible button.
    bool isOverButton(const QPoint& pos) const;
    // pos (title coordinates) lies in the main window's top resize band; never in a dialog.
    bool isInTopStrip(const QPoint& pos) const;

    // True while the maximise button offers to maximise (the main window has its normal size).
    bool showsMaximize = true;

public slots:
    void on_btn_tray_clicked();
    void on_btn_close_clicked();
    void on_btn_maximize_clicked();

protected:
    // A switch of the interface language reaches the buttons' tool tips.
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool inMainWindow() const;
    // The pictures each button shows when the pointer is at pos (or nowhere near).
    void showButtonPictures(const QPoint* pos);

    static const QPoint noDrag;

    Ui_CustomTitle* ui;
    // Global position of the last drag step; noDrag while no drag is under way.
    QPoint dragOrigin = noDrag;
    bool dialogMode = false;

    QIcon maximizeIcon;
    QIcon maximizeHotIcon;
    QIcon restoreIcon;
    QIcon restoreHotIcon;
    QIcon trayButtonIcon;
    QIcon trayButtonHotIcon;
    QIcon closeIcon;
    QIcon closeHotIcon;
    QIcon dialogCloseIcon;
    QIcon dialogCloseHotIcon;
};
