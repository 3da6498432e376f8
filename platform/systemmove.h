#pragma once

#include <Qt>

class QWidget;

// Moving and resizing a frameless top-level window. Where the window system refuses a
// plain move of a top-level window (Wayland), it moves or resizes the window itself,
// following the pointer from the press that started it.
class SystemMove
{
public:
    // True when moves and resizes must go through the window system.
    static bool isNeeded();
    // Hands the pointer drag under way to the window system; false when it refused.
    static bool startMove(QWidget* window);
    static bool startResize(QWidget* window, Qt::Edges edges);
};
