// The link scan of the page parser on pages of 10 KB, 100 KB and 1 MB, ordinary (an HTML
// list of clips with their links, pictures and text) and hostile (one quoted address
// repeated), against an in-process peer: one QRegularExpression pass (PCRE2, compiled
// once, JIT) over the same page for the same addresses, each distinct one made a QUrl.
// Our scan does more than the peer: it also reads the page's URL-decoded forms, and
// keeps only the addresses that can be media. Runs take turns; medians and spread.
//
//     bench_linkscan [repetitions, default 5]

#include "bench/median.h"
#include "engine/parserauto.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSet>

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

// Milliseconds for the peer's pass over page; found gets the number of distinct addresses.
double regexOnce(const QString& page, int* found)
{
    static const QRegularExpression address = [] {
        QRegularExpression made(QStringLiteral("https?://.[^\\s\"'<>|\\[\\]()]*"));
        made.optimize();
        return made;
    }();
    QElapsedTimer timer;
    timer.start();
    QSet<QString> texts;
    QList<QUrl> urls;
    for (QRegularExpressionMatchIterator it = address.globalMatch(page); it.hasNext();) {
        const QString link = it.next().captured();
        if (!texts.contains(link)) {
            texts.insert(link);
            urls.append(QUrl(link));
        }
    }
    *found = urls.size();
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

    std::printf("%-9s %-8s %9s %9s %-30s %-30s %7s\n", "page", "size", "addresses", "regex", "scan ms", "regex ms",
                "ratio");
    for (const char* kind : {"ordinary", "hostile"}) {
        for (int size : {10 * 1024, 100 * 1024, 1024 * 1024}) {
            const QString page = QByteArray(kind) == "ordinary" ? ordinaryPage(size) : hostilePage(size);
            std::vector<double> ours, theirs;
            int found = 0;
            int matched = 0;
            for (int i = 0; i < repetitions; ++i) {
                // Each goes first in every other run.
                if (i % 2)
                    theirs.push_back(regexOnce(page, &matched));
                ours.push_back(scanOnce(page, &found));
                if (i % 2 == 0)
                    theirs.push_back(regexOnce(page, &matched));
            }
            std::printf("%-9s %5d KB %9d %9d %-30s %-30s %7.2f\n", kind, size / 1024, found, matched,
                        medianAndSpread(ours, "ms").c_str(), medianAndSpread(theirs, "ms").c_str(),
                        median(ours) / median(theirs));
            std::fflush(stdout);
        }
    }
    std::printf("median (fastest to slowest) of %d runs each; ratio = scan time / regex time\n", repetitions);
    return 0;
}
