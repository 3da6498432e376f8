#pragma once

#include "platform/desktop.h"

#include <QStringList>

// Stands in for the desktop in tests: remembers every request instead of acting on it.
// Installs itself on construction and puts the system's desktop back when it goes.
class DesktopRecorder : public Desktop
{
public:
    DesktopRecorder() { Desktop::setInstance(this); }
    ~DesktopRecorder() override { Desktop::setInstance(nullptr); }

    void openUrl(const QUrl& url) override { calls << "openUrl " + url.toString(); }
    void openFile(const QString& path) override { calls << "openFile " + path; }
    void showInFolder(const QString& path) override { calls << "showInFolder " + path; }

    QStringList calls;
};
