/*
 * Runs an Xvfb server as a child process and drives X clients against it as short-lived processes.
 * start() reads the display number from the server's own output and stores it as the display name.
 * Every client then gets that name through environment(), so start() must succeed before any of
 * them is run. run() is the one path all clients take, and each helper turns its output, or its
 * null failure, into a result.
 */
#include "tests/support/virtualdisplay.h"

#include <QRegularExpression>

VirtualDisplay::~VirtualDisplay()
{
    stop();
}

bool VirtualDisplay::start(const QSize& size)
{
    // The server picks a free display number itself and writes it to its standard output
    // once it accepts connections.
    server.setStandardErrorFile(QProcess::nullDevice());
    // -nolisten tcp keeps the server to local connections; -noreset keeps it from resetting when
    // its last client disconnects.
    server.start("Xvfb", {"-displayfd", "1", "-screen", "0",
                          QString("%1x%2x24").arg(size.width()).arg(size.height()), "-nolisten", "tcp",
                          "-noreset"});
    if (!server.waitForStarted(10000))
        return false;
    QByteArray line;
    // The number may arrive in pieces, so output is gathered up to the newline; "7\n" gives the
    // name ":7".
    while (!line.endsWith('\n')) {
        if (!server.waitForReadyRead(30000))
            return false;
        line += server.readAll();
    }
    bool ok = false;
    const int number = line.trimmed().toInt(&ok);
    if (!ok)
        return false;
    displayName = ":" + QString::number(number);
    return true;
}

void VirtualDisplay::stop()
{
    if (server.state() == QProcess::NotRunning)
        return;
    // Asked to end first (SIGTERM), and killed only when it has not ended within 10 s.
    server.terminate();
    if (!server.waitForFinished(10000)) {
        server.kill();
        server.waitForFinished();
    }
}

QProcessEnvironment VirtualDisplay::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", displayName);
    return env;
}

QByteArray VirtualDisplay::run(const QString& program, const QStringList& args, int timeoutMs) const
{
    QProcess client;
    client.setProcessEnvironment(environment());
    client.setStandardErrorFile(QProcess::nullDevice());
    client.start(program, args);
    if (!client.waitForFinished(timeoutMs)) {
        client.kill();
        client.waitForFinished();
        return QByteArray();
    }
    if (client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0)
        return QByteArray();
    const QByteArray out = client.readAllStandardOutput();
    // A client that succeeds with no output still gets a non-null empty array, so xdotool() and
    // other callers can tell success from failure by isNull().
    return out.isNull() ? QByteArray("") : out;
}

bool VirtualDisplay::xdotool(const QStringList& args) const
{
    return !run("xdotool", args).isNull();
}

QString VirtualDisplay::findWindow(qint64 pid, const QString& namePattern) const
{
    const QByteArray out = run("xdotool", {"search", "--all", "--onlyvisible", "--pid", QString::number(pid),
                                           "--name", namePattern});
    const QStringList ids = QString::fromLatin1(out).split('\n', Qt::SkipEmptyParts);
    // When several windows match, the last id listed is taken.
    return ids.isEmpty() ? QString() : ids.last();
}

QRect VirtualDisplay::geometry(const QString& window) const
{
    const QString out = QString::fromLatin1(run("xdotool", {"getwindowgeometry", "--shell", window}));
    // Reads one KEY=number line of the --shell output: "WIDTH=300" gives 300, "X=-5" gives -5, and
    // a missing key gives -1.
    const auto value = [&out](const char* key) {
        const QRegularExpressionMatch match =
            QRegularExpression(QString("^%1=(-?\\d+)$").arg(key), QRegularExpression::MultilineOption).match(out);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    const QRect where(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
    // A failed query leaves width and height at -1, and a zero size is refused too; both give a
    // null rectangle.
    return where.width() > 0 && where.height() > 0 ? where : QRect();
}

bool VirtualDisplay::click(const QPoint& at) const
{
    // --sync waits until the pointer has reached the place, and the click follows in the same
    // xdotool run.
    return xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
}

bool VirtualDisplay::type(const QString& text) const
{
    return xdotool({"type", "--delay", "10", text});
}

bool VirtualDisplay::key(const QString& name) const
{
    return xdotool({"key", name});
}

QImage VirtualDisplay::screenshot() const
{
    // import writes the PNG to standard output; when it fails, run() returns a null array, from
    // which no image decodes.
    const QByteArray png = run("import", {"-window", "root", "png:-"});
    return QImage::fromData(png, "PNG");
}
