// The link scan of the page parser on pages of 10 KB, 100 KB and 1 MB, ordinary (an HTML
// list of clips with their links, pictures and text) and hostile (one quoted address
// repeated), against grep -oE over the same text, and prints the time per page.
//
//     bench_linkscan [repetitions, default 5]

#include "bench/median.h"
#include "engine/parserauto.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QString ordinaryPage(int size)
{
    QString page = "<html><head><title>Clips</title></head><body>\n";
    for (int i = 0; page.size() < size; ++i) {
        page += QString("<div class=\"clip\"><a href=\"http://videos.example/watch?v=%1&amp;list=top\">"
                        "<img src=\"http://img.example/thumbs/%1.jpg\" alt=\"\"></a>\n"
                        "<p>Clip number %1, a few words about it, 50%% of them true.</p>\n"
                        "<script src=\"http://static.example/player.js\"></script></div>\n")
                    .arg(i);
    }
    return page.left(size);
}

QString hostilePage(int size)
{
    QString page;
    while (page.size() < size)
        page += "\"http://a\"";
    return page.left(size);
}

// Milliseconds for one scan of page; found gets the number of addresses.
double scanOnce(const QString& page, int* found)
{
    ParserAuto parser(QUrl("http://p.example/"), page);
    QElapsedTimer timer;
    timer.start();
    *found = parser.scanLinks().size();
    return timer.nsecsElapsed() / 1e6;
}

// Milliseconds for grep -oE to list the addresses of the file at path into a file (not the
// null device, where grep stops at the first match); negative on failure.
double grepOnce(const QString& path)
{
    QProcess grep;
    grep.setStandardOutputFile(path + ".found");
    QElapsedTimer timer;
    timer.start();
    grep.start("grep", {"-oE", "https?://.[^][[:space:]\"'<>|()]*", path});
    if (!grep.waitForFinished(600000) || grep.exitStatus() != QProcess::NormalExit || grep.exitCode() > 1)
        return -1;
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int repetitions = argc > 1 ? QByteArray(argv[1]).toInt() : 5;
    if (repetitions <= 0) {
        std::fprintf(stderr, "usage: bench_linkscan [repetitions]\n");
        return 2;
    }
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;

    std::printf("%-9s %-8s %9s %12s %12s %8s\n", "page", "size", "addresses", "scan ms", "grep ms", "ratio");
    for (const char* kind : {"ordinary", "hostile"}) {
        for (int size : {10 * 1024, 100 * 1024, 1024 * 1024}) {
            const QString page = QByteArray(kind) == "ordinary" ? ordinaryPage(size) : hostilePage(size);
            const QString path = dir.path() + "/page.html";
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(page.toLatin1()) != page.size())
                return 1;
            file.close();

            std::vector<double> ours, theirs;
            int found = 0;
            for (int i = 0; i < repetitions; ++i) {
                ours.push_back(scanOnce(page, &found));
                const double g = grepOnce(path);
                if (g < 0) {
                    std::fprintf(stderr, "grep failed\n");
                    return 1;
                }
                theirs.push_back(g);
            }
            const double a = median(ours), b = median(theirs);
            std::printf("%-9s %5d KB %9d %12.3f %12.3f %8.2f\n", kind, size / 1024, found, a, b, a / b);
            std::fflush(stdout);
        }
    }
    std::printf("median of %d runs each; ratio = scan time / grep time\n", repetitions);
    return 0;
}
