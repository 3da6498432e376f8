// The thumbnail of a long video: a 10-minute and a 2-hour 1280x720 H.264/AAC clip (made
// once, kept under the build folder).
//   - grab: MediaProbe::grabFrame on the whole file, as the download page's grabber runs
//     it once the preview holds the file, against the ffmpeg tool making a 120x90 RGB
//     picture of the clip's first picture (its process start included);
//   - page: the download page (offscreen), from the end of the page check to the
//     thumbnail on its label, the clip served by a local nginx: the preview download's
//     first bytes, the page's 200 ms ticks and the grab.
// Rounds take turns between ours and the tool; medians and spread (fastest to slowest).
//
//     bench_thumbnail [rounds, default 5] [minutes of the long clip, default 120]

#include "bench/longclip.h"
#include "bench/median.h"
#include "bench/quietdebug.h"
#include "bench/runtool.h"
#include "engine/curlloader.h"
#include "engine/mediaprobe.h"
#include "tests/support/localnginx.h"
#include "tests/support/namedchild.h"
#include "tests/support/testmanagers.h"
#include "ui/downloaddialog.h"

extern "C" {
#include <libavutil/log.h>
}

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

// Different colours in the picture: a real picture has many, a black or grey one few.
int coloursIn(const QImage& picture)
{
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 3) {
        for (int x = 0; x < picture.width(); x += 3)
            colours.insert(picture.pixel(x, y) & 0xF0F0F0);
    }
    return colours.size();
}

// Seconds for one grab of clip; negative when it gave no picture or a blank one.
double grabOnce(const QString& clip)
{
    QImage picture;
    QElapsedTimer timer;
    timer.start();
    const bool made = MediaProbe(clip).grabFrame(picture, nullptr, true);
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (!made || coloursIn(picture) < 8) {
        std::fprintf(stderr, "grab: %s\n", made ? "a blank picture" : "no picture");
        return -1;
    }
    return seconds;
}

// Seconds for the ffmpeg tool to make the 120x90 RGB picture of the clip's first picture.
double toolOnce(const QString& clip, const QString& target)
{
    QElapsedTimer timer;
    timer.start();
    if (!runTool("ffmpeg", {"-nostdin", "-y", "-loglevel", "error", "-i", clip, "-frames:v", "1", "-vf",
                            "scale=120:90:flags=bicubic", "-f", "rawvideo", "-pix_fmt", "rgb24", target})
        || QFile(target).size() != 120 * 90 * 3) {
        std::fprintf(stderr, "ffmpeg made no picture\n");
        return -1;
    }
    return timer.nsecsElapsed() / 1e9;
}

// Seconds from the end of a page check that found url to its thumbnail on the page.
double pageOnce(const QUrl& url, int height)
{
    QWidget holder;
    auto* page = new DownloadDialog(&holder);
    holder.resize(730, 371);
    holder.show();
    QLabel* thumbnail = namedChild<QLabel>(page, "label_pixmap");

    FormatInfo format;
    format.title = "Long clip";
    format.url = url;
    format.width = 1280;
    format.height = height;
    format.sample_rate = 44100;
    format.bit_rate = 128000;
    format.channels = 2;
    SmartParser parser(new Parser(QUrl(), QString()));
    parser->formats = {format};

    QElapsedTimer timer;
    timer.start();
    emit ParsersFactory::instance()->signal_check_end(parser, Parser::Success);
    // The placeholder picture is shown until the thumbnail replaces it.
    const qint64 placeholder = thumbnail->pixmap(Qt::ReturnByValue).cacheKey();
    while (thumbnail->pixmap(Qt::ReturnByValue).cacheKey() == placeholder) {
        if (timer.elapsed() > 900000) {
            std::fprintf(stderr, "page: no thumbnail\n");
            return -1;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (coloursIn(thumbnail->pixmap(Qt::ReturnByValue).toImage()) < 8) {
        std::fprintf(stderr, "page: a blank thumbnail\n");
        return -1;
    }
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 1;
    qputenv("XDG_DATA_HOME", QFile::encodeName(scratch.filePath("data")));
    qputenv("HOME", QFile::encodeName(scratch.path()));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER"))
        qputenv("SDL_AUDIODRIVER", "dummy");
    dropDebugOutput();
    QApplication app(argc, argv);
    av_log_set_level(AV_LOG_QUIET);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const int longMinutes = argc > 2 ? std::max(1, atoi(argv[2])) : 120;
    // The page's placeholder picture, as beside the program.
    QDir::setCurrent(QStringLiteral(QUILLMOOR_TEST_SUPPORT_DIR "/../../resources"));

    CurlLoader::globalInit();
    LocalNginx nginx;
    if (!nginx.start()) {
        std::fprintf(stderr, "can't start nginx\n");
        return 1;
    }
    TestManagers managers;

    for (int minutes : {10, longMinutes}) {
        const QString clip = longClip(minutes);
        const QString served = QString("clip%1.mp4").arg(minutes);
        if (clip.isEmpty() || !QFile::link(clip, nginx.root() + "/" + served)) {
            std::fprintf(stderr, "no %d-minute clip\n", minutes);
            return 1;
        }
        std::vector<double> grab, tool, shown;
        for (int round = 1; round <= rounds; ++round) {
            // The tool goes first in every other round.
            const bool toolFirst = round % 2 == 0;
            double t = toolFirst ? toolOnce(clip, scratch.filePath("first.rgb")) : 0;
            const double g = grabOnce(clip);
            if (!toolFirst)
                t = toolOnce(clip, scratch.filePath("first.rgb"));
            // A new address each round: the preview starts with an empty file.
            const double p = pageOnce(QUrl(nginx.url(QString("/%1?round=%2").arg(served).arg(round))), 720);
            if (g < 0 || t < 0 || p < 0)
                return 1;
            grab.push_back(g);
            tool.push_back(t);
            shown.push_back(p);
            std::printf("%d min, round %d: grab %.3f s, ffmpeg %.3f s, page %.3f s\n", minutes, round, g, t, p);
            std::fflush(stdout);
        }
        std::printf("%d min (%.0f MB): grab %s, ffmpeg first picture %s, ratio %.2f\n", minutes,
                    QFile(clip).size() / 1e6, medianAndSpread(grab, "s").c_str(), medianAndSpread(tool, "s").c_str(),
                    median(grab) / median(tool));
        std::printf("%d min: page, check end to thumbnail shown %s\n", minutes, medianAndSpread(shown, "s").c_str());
        std::fflush(stdout);
    }
    std::printf("medians of %d rounds, spread from the fastest to the slowest\n", rounds);
    return 0;
}
