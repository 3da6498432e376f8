// Downloads one large generated file from a local nginx, with CurlThreadFile (the whole
// run a task makes: request without body, body transfers into the temporary file) and
// with the curl command-line tool, a few times each, and prints the times and the ratio.
//
//     bench_download [size in MiB, default 512] [repetitions, default 3]

#include "engine/curlloader.h"
#include "engine/curlthreadfile.h"
#include "tests/support/localnginx.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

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

    LocalNginx nginx;
    if (!nginx.start()) {
        std::fprintf(stderr, "can't start nginx\n");
        return 1;
    }
    std::printf("generating %lld MiB of random bytes\n", static_cast<long long>(mib));
    std::fflush(stdout);
    if (!writeRandomFile(nginx.root() + "/data.bin", size)) {
        std::fprintf(stderr, "can't write the served file\n");
        return 1;
    }

    const QUrl url(nginx.url("/data.bin"));
    const QString curlTarget = nginx.root() + "/../curl.bin";
    std::vector<double> ours, curl;
    bool ok = true;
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

    nginx.stop();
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
