/*
 * Runs nginx as a child process for tests. start() finds a free loopback port by binding port 0
 * and letting it go, then writes a configuration that keeps the pid file, logs and temporary
 * folders inside the object's temporary folder and serves its www subfolder. It launches nginx in
 * the foreground and polls the port until a connect succeeds. stop() asks nginx to end and kills
 * it after five seconds, and the destructor calls stop(), so a test never leaves a server behind.
 */
#include "tests/support/localnginx.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Binds (port 0: any free port) or connects a TCP socket on 127.0.0.1; the port it used,
// or 0 on failure.
quint16 onLoopback(quint16 port, bool connectToIt)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    auto* generic = reinterpret_cast<sockaddr*>(&address);
    // After a bind, getsockname writes the port the kernel chose back into address, which is why
    // the result is read from address. After a connect, address still holds the port that was
    // asked for.
    const bool ok = connectToIt ? ::connect(fd, generic, length) == 0
                                : ::bind(fd, generic, length) == 0 && getsockname(fd, generic, &length) == 0;
    // The socket is closed whatever the outcome, so a port found by binding is free again for
    // nginx to listen on.
    close(fd);
    return ok ? ntohs(address.sin_port) : 0;
}

const char* const program = "/usr/sbin/nginx";

} // namespace

LocalNginx::~LocalNginx()
{
    stop();
}

QString LocalNginx::url(const QString& path) const
{
    return QString("http://127.0.0.1:%1%2").arg(portNumber).arg(path);
}

bool LocalNginx::start()
{
    // The port must be known before the configuration is written, since the listen line names it.
    portNumber = onLoopback(0, false);
    if (!dir.isValid() || portNumber == 0 || !QDir().mkpath(root()))
        return false;
    const QString base = dir.path();
    QFile conf(base + "/nginx.conf");
    if (!conf.open(QIODevice::WriteOnly))
        return false;
    // daemon off and master_process off keep nginx as one foreground process, so QProcess's
    // terminate and kill reach the server itself. Each temporary path points into the folder, so
    // nginx writes nothing outside it.
    conf.write(QString("daemon off;\n"
                       "master_process off;\n"
                       "pid %1/nginx.pid;\n"
                       "error_log %1/error.log;\n"
                       "events { worker_connections 64; }\n"
                       "http {\n"
                       "    access_log off;\n"
                       "    sendfile on;\n"
                       "    client_body_temp_path %1/client_body;\n"
                       "    proxy_temp_path %1/proxy;\n"
                       "    fastcgi_temp_path %1/fastcgi;\n"
                       "    uwsgi_temp_path %1/uwsgi;\n"
                       "    scgi_temp_path %1/scgi;\n"
                       "    types { text/html html; video/mp4 mp4; video/x-flv flv; audio/mpeg mp3; }\n"
                       "    default_type application/octet-stream;\n"
                       "    server { listen 127.0.0.1:%2; root %1/www; }\n"
                       "}\n")
                   .arg(base)
                   .arg(portNumber)
                   .toUtf8());
    conf.close();

    process.setProcessChannelMode(QProcess::ForwardedChannels);
    // -e sends the error log into the folder even before the configuration is read, and -p makes
    // the folder nginx's prefix.
    process.start(program, {"-e", base + "/error.log", "-p", base, "-c", conf.fileName()});
    if (!process.waitForStarted())
        return false;
    // Up to 100 tries 50 ms apart, about five seconds in all. A successful connect means nginx
    // listens, and a process that has already exited ends the wait at once.
    for (int i = 0; i < 100; ++i) {
        if (onLoopback(portNumber, true))
            return true;
        if (process.state() == QProcess::NotRunning)
            return false;
        QThread::msleep(50);
    }
    return false;
}

void LocalNginx::stop()
{
    if (process.state() == QProcess::NotRunning)
        return;
    // terminate sends SIGTERM. If nginx has not exited within five seconds, kill sends SIGKILL and
    // the wait then has no limit.
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
    }
}
