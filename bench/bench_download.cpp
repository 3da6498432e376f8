// Downloads a large generated file from a local nginx, with CurlThreadFile (the whole run
// a task makes: request without body, body transfers into the temporary file) and with
// the curl command-line tool, in turns, and prints the medians and their ratio, which
// should stay within 1.1.
//
//     bench_download [size in MiB, default 200 and then 1024] [repetitions, default 5]

#include "bench/median.h"
#include "bench/quietdebug.h"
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

// Seconds for one CurlThreadFile run, or a negative value when it failed.
double downloadOurs(const QUrl& url, qint64 size)
{
    QFile::remove(CurlThreadFile::tempFilePathFor(url));
    CurlThreadFile download;
    // Set up as a task sets up its download.
    download.setOutputFile(QString(), 15, true);
    download.loader.url = url;
    download.loader.timeout_s = 0;
    download.loader.stall_timeout_ms = 60000;
    download.count_only_fruitless = true;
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

// Runs both downloads of a file of mib MiB repetitions times each, in turns, and prints
// the figures; false when a download failed.
bool compare(LocalNginx& nginx, qint64 mib, int repetitions)
{
    const qint64 size = mib << 20;
    std::printf("generating %lld MiB of random bytes\n", static_cast<long long>(mib));
    std::fflush(stdout);
    const QString served = nginx.root() + "/data.bin";
    if (!writeRandomFile(served, size)) {
        std::fprintf(stderr, "can't write the served file\n");
        return false;
    }

    const QUrl url(nginx.url("/data.bin"));
    const QString curlTarget = nginx.root() + "/../curl.bin";
    std::vector<double> ours, curl;
    for (int i = 0; i < repetitions; ++i) {
        const double a = downloadOurs(url, size);
        const double b = downloadCurl(url, curlTarget, size);
        if (a <= 0 || b <= 0)
            return false;
        ours.push_back(a);
        curl.push_back(b);
        std::printf("run %d: CurlThreadFile %.3f s, curl %.3f s\n", i + 1, a, b);
        std::fflush(stdout);
    }
    QFile::remove(served);

    const double mine = median(ours), theirs = median(curl);
    const double mineBest = *std::min_element(ours.begin(), ours.end());
    const double theirsBest = *std::min_element(curl.begin(), curl.end());
    std::printf("%lld MiB, %d runs each, sizes verified\n", static_cast<long long>(mib), repetitions);
    std::printf("CurlThreadFile: median %.3f s (%.0f MiB/s), best %.3f s (%.0f MiB/s)\n", mine, mib / mine,
                mineBest, mib / mineBest);
    std::printf("curl:           median %.3f s (%.0f MiB/s), best %.3f s (%.0f MiB/s)\n", theirs, mib / theirs,
                theirsBest, mib / theirsBest);
    std::printf("ratio ours/curl (time): median %.2f (%s 1.1), best %.2f\n\n", mine / theirs,
                mine / theirs <= 1.1 ? "within" : "OVER", mineBest / theirsBest);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    dropDebugOutput();
    QCoreApplication app(argc, argv);
    const QList<qint64> sizes = argc > 1 ? QList<qint64>{QByteArray(argv[1]).toLongLong()} : QList<qint64>{200, 1024};
    const int repetitions = argc > 2 ? QByteArray(argv[2]).toInt() : 5;
    if (sizes.first() <= 0 || repetitions <= 0) {
        std::fprintf(stderr, "usage: bench_download [MiB] [repetitions]\n");
        return 2;
    }
    CurlLoader::globalInit();

    LocalNginx nginx;
    if (!nginx.start()) {
        std::fprintf(stderr, "can't start nginx\n");
        return 1;
    }
    for (qint64 mib : sizes) {
        if (!compare(nginx, mib, repetitions)) {
            std::fprintf(stderr, "benchmark failed\n");
            return 1;
        }
    }
    return 0;
}
