/*
 * Runs testserver.py under python3 as a child process and learns its port from the first line of
 * its standard output. Each request the server serves is recorded in a JSON-lines log, and
 * requests(), getRanges() and clearRequests() all read or remove that one file. start() must
 * succeed before url() or any of the request queries.
 */
#include "tests/support/testserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

TestServer::TestServer() = default;

TestServer::~TestServer()
{
    stop();
}

bool TestServer::start(const QString& root)
{
    rootDir = root.isEmpty() ? ownRoot.path() : root;
    logPath = ownRoot.path() + "/.requests.jsonl";
    // Removed so that requests() never shows requests from an earlier start.
    QFile::remove(logPath);
    process.setProgram("python3");
    process.setArguments({QStringLiteral(QUILLMOOR_TEST_SUPPORT_DIR "/testserver.py"), "--root", rootDir,
                          "--log", logPath});
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
    if (!process.waitForStarted(5000))
        return false;
    // canReadLine() needs the whole first line; any wait of up to 10 s that brings no data ends
    // the start with failure.
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(10000))
            return false;
    }
    const QByteArray line = process.readLine().trimmed();
    if (!line.startsWith("PORT "))
        return false;
    // "PORT 8123" gives 8123; text that is no number gives 0, which counts as failure.
    portNumber = quint16(line.mid(5).toUInt());
    return portNumber != 0;
}

void TestServer::stop()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
}

QString TestServer::url(const QString& path) const
{
    return QString("http://127.0.0.1:%1%2").arg(portNumber).arg(path);
}

QString TestServer::addFile(const QString& name, const QByteArray& content)
{
    const QString path = rootDir + "/" + name;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
    return path;
}

QJsonArray TestServer::requests() const
{
    QJsonArray all;
    QFile file(logPath);
    if (!file.open(QIODevice::ReadOnly))
        return all;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (!line.isEmpty())
            all.append(QJsonDocument::fromJson(line).object());
    }
    return all;
}

void TestServer::clearRequests()
{
    QFile::remove(logPath);
}

QStringList TestServer::getRanges(const QString& pathPrefix) const
{
    QStringList ranges;
    for (const QJsonValue& value : requests()) {
        const QJsonObject request = value.toObject();
        if (request.value("method").toString() == "GET" && request.value("path").toString().startsWith(pathPrefix))
            ranges << request.value("range").toString();
    }
    return ranges;
}

// Examples: "bytes=1000-" and "bytes=0-65535" continue; "bytes=0-", "bytes=0-999" and an empty
// header do not.
bool TestServer::continues(const QString& range)
{
    // A resume whose version no strong ETag proves compares the file's first 64 KiB too.
    return range.startsWith("bytes=") && (!range.startsWith("bytes=0-") || range == "bytes=0-65535");
}
