#pragma once

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

// An X server of its own (Xvfb on a free display, no window manager and no system tray)
// for tests that drive the real program as a user does: the mouse and the keyboard
// through xdotool, what the screen shows through ImageMagick's import. Stopped when the
// object goes.
class VirtualDisplay
{
public:
    VirtualDisplay() = default;
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // Starts the server with one screen of size (24-bit colour); false on failure.
    bool start(const QSize& size = QSize(1024, 700));
    void stop();

    // ":<number>".
    QString name() const { return displayName; }
    // The test's own environment with DISPLAY pointing here.
    QProcessEnvironment environment() const;

    // Runs an X client on this display; its standard output, or a null array when it
    // could not run, failed or took longer than timeoutMs.
    QByteArray run(const QString& program, const QStringList& args, int timeoutMs = 30000) const;
    bool xdotool(const QStringList& args) const;

    // The visible top-level window of process pid whose name matches the regular
    // expression namePattern, as an xdotool window id; empty when there is none.
    QString findWindow(qint64 pid, const QString& namePattern) const;
    // The window's place on the screen; null when it can't be asked.
    QRect geometry(const QString& window) const;

    // Moves the pointer to a place on the screen and clicks its first button there.
    bool click(const QPoint& at) const;
    // Types text, or presses one key by its X name ("Return", "space"), on whatever
    // window has the input focus.
    bool type(const QString& text) const;
    bool key(const QString& name) const;

    // The whole screen; a null image on failure.
    QImage screenshot() const;

private:
    QProcess server;
    QString displayName;
};
