// Downloads one large generated file from a local nginx, with CurlThreadFile (the whole
// run a task makes: request without body, body transfers into the temporary file) and
// with the curl command-line tool, a few times each, and prints the times and the ratio.
//
//     bench_download [size in MiB, default 512] [repetitions, default 3]

#include "engine/curlloader.h"
#include "engine/curlthreadfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const char* const nginxProgram = "/usr/sbin/nginx";

// A port on 127.0.0.1 that is free at the moment.
quint16 freePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    quint16 port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0
        && getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

bool accepts(quint16 port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return ok;
}

bool writeRandomFile(const QString& path, qint64 size)
{
    QFile random("/dev/urandom");
    QFile out(path);
    if (!random.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return false;
    const qint64 block = 4 << 20;
    for (qint64 left = size; left > 0; left -= block) {
        const QByteArray bytes = random.read(std::min(block, left));
        if (bytes.isEmpty() || out.write(bytes) != bytes.size())
            return false;
    }
    return true;
}

QString nginxConfig(const QString& dir, quint16 port)
{
    return QString("daemon off;\n"
                   "master_process off;\n"
                   "pid %1/nginx.pid;\n"
                   "error_log %1/error.log;\n"
                   "events { worker_connections 64; }\n"
                   "http {\n"
                   "    access_log off;\n"
                   "    sendfile on;\n"
                   "    types { application/octet-stream bin; }\n"
                   "    client_body_temp_path %1/client_body;\n"
                   "    proxy_temp_path %1/proxy;\n"
                   "    fastcgi_temp_path %1/fastcgi;\n"
                   "    uwsgi_temp_path %1/uwsgi;\n"
                   "    scgi_temp_path %1/scgi;\n"
                   "    server {\n"
                   "        listen 127.0.0.1:%2;\n"
                   "        root %1/www;\n"
                   "    }\n"
                   "}\n")
        .arg(dir)
        .arg(port);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Seconds for one CurlThreadFile run, or a negative value when it failed.
double downloadOurs(const QUrl& url, qint64 size)
{
    QFile::remove(CurlThreadFile::tempFilePathFor(url));
    CurlThreadFile download;
    download.setOutputFile(QString(), 15, true);
    download.loader.url = url;
    download.loader.timeout_s = 600;
    QElapsedTimer timer;
    timer.start();
    download.start();
    download.wait();
    const double seconds = timer.nsecsElapsed() / 1e9;
    const qint64 got = QFileInfo(download.filePath()).size();
    if (download.failed || got != size) {
        std::fprintf(stderr, "CurlThreadFile: failed=%d, %lld of %lld bytes\n", int(download.failed),
                     static_cast<long long>(got), static_cast<long long>(size));
        return -1;
    }
    return seconds;
}

double downloadCurl(const QUrl& url, const QString& target, qint64 size)
{
    QFile::remove(target);
    QElapsedTimer timer;
    timer.start();
    const int code = QProcess::execute("curl", {"-s", "-o", target, url.toString()});
    const double seconds = timer.nsecsElapsed() / 1e9;
    const qint64 got = QFileInfo(target).size();
    QFile::remove(target);
    if (code != 0 || got != size) {
        std::fprintf(stderr, "curl: exit %d, %lld of %lld bytes\n", code, static_cast<long long>(got),
                     static_cast<long long>(size));
        return -1;
    }
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    // The download writes the response headers to the debug output; keep the figures readable.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    QCoreApplication app(argc, argv);
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 512;
    const int repetitions = argc > 2 ? QByteArray(argv[2]).toInt() : 3;
    const qint64 size = mib << 20;
    if (mib <= 0 || repetitions <= 0) {
        std::fprintf(stderr, "usage: bench_download [MiB] [repetitions]\n");
        return 2;
    }
    CurlLoader::globalInit();

    QTemporaryDir dir;
    if (!dir.isValid() || !QDir().mkpath(dir.path() + "/www")) {
        std::fprintf(stderr, "can't make a temporary folder\n");
        return 1;
    }
    std::printf("generating %lld MiB of random bytes\n", static_cast<long long>(mib));
    std::fflush(stdout);
    if (!writeRandomFile(dir.path() + "/www/data.bin", size)) {
        std::fprintf(stderr, "can't write the served file\n");
        return 1;
    }

    const quint16 port = freePort();
    QFile config(dir.path() + "/nginx.conf");
    if (port == 0 || !config.open(QIODevice::WriteOnly) || config.write(nginxConfig(dir.path(), port).toUtf8()) < 0) {
        std::fprintf(stderr, "can't write the nginx configuration\n");
        return 1;
    }
    config.close();
    QProcess nginx;
    nginx.setProcessChannelMode(QProcess::ForwardedChannels);
    nginx.start(nginxProgram, {"-c", config.fileName(), "-p", dir.path() + "/"});
    if (!nginx.waitForStarted(5000)) {
        std::fprintf(stderr, "can't start %s\n", nginxProgram);
        return 1;
    }
    for (int i = 0; i < 100 && !accepts(port); ++i)
        QThread::msleep(50);

    const QUrl url(QString("http://127.0.0.1:%1/data.bin").arg(port));
    const QString curlTarget = dir.path() + "/curl.bin";
    std::vector<double> ours, curl;
    bool ok = accepts(port);
    for (int i = 0; ok && i < repetitions; ++i) {
        const double a = downloadOurs(url, size);
        const double b = downloadCurl(url, curlTarget, size);
        ok = a > 0 && b > 0;
        if (ok) {
            ours.push_back(a);
            curl.push_back(b);
            std::printf("run %d: CurlThreadFile %.3f s, curl %.3f s\n", i + 1, a, b);
            std::fflush(stdout);
        }
    }

    nginx.terminate();
    if (!nginx.waitForFinished(5000)) {
        nginx.kill();
        nginx.waitForFinished(5000);
    }
    if (!ok) {
        std::fprintf(stderr, "benchmark failed\n");
        return 1;
    }

    const double mine = median(ours), theirs = median(curl);
    const double mineBest = *std::min_element(ours.begin(), ours.end());
    const double theirsBest = *std::min_element(curl.begin(), curl.end());
    std::printf("%lld MiB, %d runs each, sizes verified\n", static_cast<long long>(mib), repetitions);
    std::printf("CurlThreadFile: median %.3f s (%.0f MiB/s), best %.3f s (%.0f MiB/s)\n", mine, mib / mine,
                mineBest, mib / mineBest);
    std::printf("curl:           median %.3f s (%.0f MiB/s), best %.3f s (%.0f MiB/s)\n", theirs, mib / theirs,
                theirsBest, mib / theirsBest);
    std::printf("ratio ours/curl (time): median %.2f, best %.2f\n", mine / theirs, mineBest / theirsBest);
    return 0;
}
