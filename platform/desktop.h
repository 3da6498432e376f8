#pragma once

#include <QString>
#include <QUrl>

// What the program asks of the desktop: open a web address, open a file, show a file in
// its folder. Every call returns at once; the desktop does the work in its own time.
// Tests put a recorder in place of the real desktop with setInstance().
class Desktop
{
public:
    virtual ~Desktop();

    virtual void openUrl(const QUrl& url) = 0;
    virtual void openFile(const QString& path) = 0;
    virtual void showInFolder(const QString& path) = 0;

    // The desktop in use: the one given to setInstance(), else the system's.
    static Desktop* instance();
    // Replaces the desktop (not owned); nullptr puts the system's back.
    static void setInstance(Desktop* desktop);
};
