/*
 * Hands out the desktop in use: the one stored atomically by setInstance(), else a system desktop
 * made on first use.
 */
#include "platform/desktop.h"

#include "platform/systemdesktop.h"

#include <atomic>

namespace {
std::atomic<Desktop*> replacement{nullptr};
}

Desktop::~Desktop() = default;

Desktop* Desktop::instance()
{
    if (Desktop* d = replacement.load())
        return d;
    static SystemDesktop system;
    return &system;
}

void Desktop::setInstance(Desktop* desktop)
{
    replacement.store(desktop);
}
