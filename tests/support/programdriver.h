#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>

class VirtualDisplay;

// The real program (the quillmoor binary) on a virtual display, driven as a user drives
// it: it clicks and types into the main window at the places its fixed-size form gives
// the controls, and looks at the screen and the log. The program shares
// the test's home and data folders, so its files are the test's to read.
class ProgramDriver
{
public:
    explicit ProgramDriver(const VirtualDisplay& display);
    // Ends a program still running.
    ~ProgramDriver();
    ProgramDriver(const ProgramDriver&) = delete;
    ProgramDriver& operator=(const ProgramDriver&) = delete;

    // Starts the program with the maker's site at siteUrl; with soundFile, its sound goes
    // there (SDL's disk output: signed 16-bit samples in the track's rate and channels,
    // at about the speed of playing). Waits until the main window is shown; false when
    // it doesn't come within a generous deadline.
    bool start(const QString& siteUrl, const QString& soundFile = QString());
    qint64 pid() const { return process.processId(); }
    bool isRunning() const { return process.state() != QProcess::NotRunning; }
    // The main window's place on the screen, as found by start().
    QRect window() const { return mainWindow; }

    // Waits for the program to end by itself; false when it doesn't within timeoutMs or
    // when it ended with a crash or a non-zero exit status.
    bool waitForCleanExit(int timeoutMs);
    // Ends the program at once (SIGKILL), as a crash or a power cut would, and waits.
    void kill();

    // The user's steps, in the main window.
    // Clicks into the empty address field of the home page, types address, presses Enter.
    bool find(const QString& address);
    // The same without pressing Enter.
    bool enterAddress(const QString& address);
    // Clicks "Download" on the download page.
    bool confirmDownload();
    // Finds address, waits for the download page to show the video's thumbnail, which
    // is of colour all through, and clicks "Download"; false when a step fails.
    bool findAndDownload(const QString& address, const QColor& thumbnail);
    // Opens the downloads page.
    bool showDownloads();
    // Clicks the play button of the first row of the download list.
    bool playFirstRow();
    // Clicks the title bar's close button.
    bool clickClose();
    // Waits for the close question and answers "Yes"; false when it doesn't come.
    bool confirmClose(int timeoutMs);

    // The main window as the screen shows it; null on failure.
    QImage windowShot() const;
    // The first row of the download list without its buttons: number, title, file,
    // quality and state.
    QImage firstRowShot() const;

    // The number of pixels of picture within tolerance of colour in each of red, green
    // and blue.
    static int pixelsNear(const QImage& picture, const QColor& colour, int tolerance = 24);

    // Writes the maker's site (its version and first-run pages) under a web server's root.
    static bool writeSite(const QString& root);

    // The log's text written since the last start().
    QString logSinceStart() const;

private:
    QPoint at(int x, int y) const { return mainWindow.topLeft() + QPoint(x, y); }

    const VirtualDisplay& display;
    QProcess process;
    QRect mainWindow;
    qint64 logStart = 0;
};
