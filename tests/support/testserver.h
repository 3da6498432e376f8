#pragma once

#include <QJsonArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The local HTTP server of the tests (testserver.py) on an ephemeral port of 127.0.0.1.
// It serves the files of root(); the query string of a request picks a fault (see the
// script). requests() returns what it has received so far.
class TestServer
{
public:
    TestServer();
    ~TestServer();

    // Starts the server on root (a fresh temporary folder when empty); false on failure.
    bool start(const QString& root = QString());
    void stop();

    quint16 port() const { return portNumber; }
    QString root() const { return rootDir; }
    // "http://127.0.0.1:<port>" + path.
    QString url(const QString& path) const;
    // Writes a file under root() and returns its path.
    QString addFile(const QString& name, const QByteArray& content);

    // Every request received so far, oldest first: objects with method, path, range,
    // user_agent, referer, cookie and if_range.
    QJsonArray requests() const;
    void clearRequests();
    // The Range header of every GET of a path that starts with pathPrefix, oldest first;
    // empty for a request without one.
    QStringList getRanges(const QString& pathPrefix) const;
    // Whether a request with this Range header goes on from bytes already downloaded
    // (or compares their head), rather than fetching from the start.
    static bool continues(const QString& range);

private:
    QProcess process;
    QTemporaryDir ownRoot;
    QString rootDir;
    QString logPath;
    quint16 portNumber = 0;
};
