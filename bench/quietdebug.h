#pragma once

#include <QString>
#include <QtGlobal>

#include <cstdio>

// Leaves the debug output out, where a download writes its response headers, so that the
// figures stay readable; every other message still goes to the error channel.
inline void dropDebugOutput()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
}
