#pragma once

#include <QWidget>

// The title bar that every frameless window carries as its form object "title".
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

    // True while the maximise button offers to maximise (the main window has its normal size).
    bool showsMaximize = true;
};
