#pragma once

class QWidget;

// Brings a top-level window to the front: out of the tray or the minimised state,
// raised and given the keyboard focus.
class WindowActivation
{
public:
    static void bringToFront(QWidget* window);
};
