#include "tests/support/programdriver.h"

#include "engine/log.h"
#include "tests/support/testfiles.h"
#include "tests/support/virtualdisplay.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <functional>

namespace {

// Deadlines are generous: the machine may be loaded, and the sanitizer build is slow.
const int windowTimeoutMs = 60000;

// Where the controls are in the main window (its form has a fixed size, 800 x 480),
// from its top-left corner.
const QPoint addressField(350, 218);
const QPoint downloadButton(400, 413);
const QPoint downloadsTab(198, 45);
const QPoint firstRowPlay(655, 110);
const QRect firstRowText(18, 92, 610, 36);
const QPoint closeButton(765, 13);
// "Yes" in the close question, from its top-left corner.
const QPoint closeYes(66, 142);

// Asks condition every 100 ms, events handled meanwhile, until it holds or timeoutMs
// have passed.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (condition())
            return true;
        if (deadline.hasExpired())
            return false;
        QTest::qWait(100);
    }
}

} // namespace

ProgramDriver::ProgramDriver(const VirtualDisplay& display) : display(display)
{
}

ProgramDriver::~ProgramDriver()
{
    // Ended through its saves where it still can be: a killed instance leaves its
    // single-instance segment behind for good once the test's folders are gone.
    if (isRunning()) {
        process.terminate();
        if (!process.waitForFinished(30000))
            kill();
    }
}

bool ProgramDriver::start(const QString& siteUrl, const QString& soundFile)
{
    logStart = QFileInfo(Log::filePath()).size();
    mainWindow = QRect();
    QProcessEnvironment env = display.environment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    // The program draws without OpenGL: no GL library is loaded for nothing.
    env.insert("QT_XCB_GL_INTEGRATION", "none");
    env.insert("QUILLMOOR_SITE_URL", siteUrl);
    if (!soundFile.isEmpty()) {
        env.insert("SDL_AUDIODRIVER", "disk");
        env.insert("SDL_DISKAUDIOFILE", soundFile);
        // A buffer of 1024 frames every 20 ms: a little faster than playing.
        env.insert("SDL_DISKAUDIODELAY", "20");
    }
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QUILLMOOR_PROGRAM, QStringList());
    if (!process.waitForStarted(10000))
        return false;
    // The splash screen has the program's name too: the main window is the largest.
    return waitUntil(
        [this] {
            if (!isRunning())
                return true;
            const QRect found = display.geometry(display.findWindow(pid(), "^Quillmoor$"));
            if (found.width() >= 800 && found.height() >= 480)
                mainWindow = found;
            return mainWindow.isValid();
        },
        windowTimeoutMs)
        && mainWindow.isValid();
}

bool ProgramDriver::waitForCleanExit(int timeoutMs)
{
    if (isRunning() && !process.waitForFinished(timeoutMs))
        return false;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void ProgramDriver::kill()
{
    process.kill();
    process.waitForFinished(30000);
}

bool ProgramDriver::find(const QString& address)
{
    return enterAddress(address) && display.key("Return");
}

bool ProgramDriver::enterAddress(const QString& address)
{
    return display.click(at(addressField.x(), addressField.y())) && display.key("ctrl+a") && display.type(address);
}

bool ProgramDriver::confirmDownload()
{
    return display.click(at(downloadButton.x(), downloadButton.y()));
}

bool ProgramDriver::findAndDownload(const QString& address, const QColor& thumbnail)
{
    if (!find(address))
        return false;
    // Three quarters of the thumbnail (120 x 70) at least: the rest may be its frame.
    if (!waitUntil([&] { return pixelsNear(windowShot(), thumbnail) >= 120 * 70 * 3 / 4; }, windowTimeoutMs)) {
        qWarning("no thumbnail of %s on the download page", qPrintable(thumbnail.name()));
        return false;
    }
    return confirmDownload();
}

bool ProgramDriver::showDownloads()
{
    return display.click(at(downloadsTab.x(), downloadsTab.y()));
}

bool ProgramDriver::playFirstRow()
{
    return display.click(at(firstRowPlay.x(), firstRowPlay.y()));
}

bool ProgramDriver::clickClose()
{
    return display.click(at(closeButton.x(), closeButton.y()));
}

bool ProgramDriver::confirmClose(int timeoutMs)
{
    QRect question;
    const bool shown = waitUntil(
        [this, &question] {
            question = display.geometry(display.findWindow(pid(), "^Close confirmation$"));
            return question.isValid();
        },
        timeoutMs);
    return shown && display.click(question.topLeft() + closeYes);
}

QImage ProgramDriver::windowShot() const
{
    const QImage screen = display.screenshot();
    return screen.isNull() ? QImage() : screen.copy(mainWindow);
}

int ProgramDriver::pixelsNear(const QImage& picture, const QColor& colour, int tolerance)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            count += qAbs(qRed(line[x]) - colour.red()) <= tolerance && qAbs(qGreen(line[x]) - colour.green()) <= tolerance
                  && qAbs(qBlue(line[x]) - colour.blue()) <= tolerance;
        }
    }
    return count;
}

bool ProgramDriver::writeSite(const QString& root)
{
    // The version check finds this very version: no update is offered.
    return TestFiles::write(root + "/customer/version.php", "1.01 1 #\n")
        && TestFiles::write(root + "/customer/install.php", "ok\n");
}

QImage ProgramDriver::firstRowShot() const
{
    const QImage shot = windowShot();
    return shot.isNull() ? QImage() : shot.copy(firstRowText);
}

QString ProgramDriver::logSinceStart() const
{
    QFile file(Log::filePath());
    if (!file.open(QIODevice::ReadOnly) || !file.seek(logStart))
        return QString();
    return QString::fromUtf8(file.readAll());
}
