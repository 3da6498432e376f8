/*
 * Restores or shows a top-level widget, then raises and focuses it; null is ignored.
 */
#include "platform/windowactivation.h"

#include <QWidget>

void WindowActivation::bringToFront(QWidget* window)
{
    if (!window)
        return;
    if (window->isMinimized())
        window->showNormal();
    else if (!window->isVisible())
        window->show();
    window->raise();
    window->activateWindow();
}
