#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// nginx on a free port of 127.0.0.1, serving the files of root() (a fresh temporary
// folder), with its configuration, logs and temporary files in a folder of its own.
// Stopped when the object goes.
class LocalNginx
{
public:
    LocalNginx() = default;
    ~LocalNginx();

    // Starts the server and waits until it accepts connections; false on failure.
    bool start();
    void stop();

    QString root() const { return dir.path() + "/www"; }
    quint16 port() const { return portNumber; }
    // "http://127.0.0.1:<port>" + path.
    QString url(const QString& path) const;

private:
    QTemporaryDir dir;
    QProcess process;
    quint16 portNumber = 0;
};
