#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

// Pointer moves for tests of widgets that act on moves with a button held (drags,
// resizes). QTest's own mouseMove only moves the cursor; this sends the move to the
// widget, which passes it on to its parents when it leaves it unaccepted.
class TestMouse
{
public:
    static void move(QWidget* widget, const QPoint& pos, Qt::MouseButtons buttons = Qt::LeftButton)
    {
        QMouseEvent event(QEvent::MouseMove, pos, widget->mapToGlobal(pos), Qt::NoButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }
};
