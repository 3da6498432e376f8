#pragma once

#include "platform/desktop.h"

// The freedesktop implementation: addresses and files go to the user's default
// applications; "show in folder" asks the file manager over D-Bus to select the file and
// falls back to opening its folder. No command line is ever built from a path.
class SystemDesktop : public Desktop
{
public:
    void openUrl(const QUrl& url) override;
    void openFile(const QString& path) override;
    void showInFolder(const QString& path) override;
};
