/*
 * Hands moves and resizes of frameless windows to the window system through QWindow, which Wayland
 * platform plugins require.
 */
#include "platform/systemmove.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

bool SystemMove::isNeeded()
{
    return QGuiApplication::platformName().startsWith("wayland");
}

bool SystemMove::startMove(QWidget* window)
{
    // A widget not yet shown has no window handle; then nothing starts.
    QWindow* handle = window ? window->windowHandle() : nullptr;
    return handle && handle->startSystemMove();
}

bool SystemMove::startResize(QWidget* window, Qt::Edges edges)
{
    QWindow* handle = window ? window->windowHandle() : nullptr;
    return handle && handle->startSystemResize(edges);
}
