// The whole road as a user takes it: the real program on an X server of its own, a page
// on a local nginx linking a 10-minute 1280x720 H.264/AAC clip; from Return in the
// address field, through the thumbnail on the download page and "Download", to the
// finished MP3 at 192 kbit/s. The peer, on the same file in the same run: curl -o, then
// ffmpeg -vn -b:a 192k. Rounds take turns between the two; medians and spread.
//
// Where our time goes, step by step, from the program's log and the screen: the page's
// check, the thumbnail, the click, the start tick, the task's own check of the page and
// its download, the conversion. The thumbnail's moment is the end of the first
// screenshot that shows it: up to one screenshot (about 0.1 s) late.
//
// Run it in a private home, as build.sh bench does: tests/support/run-test.sh bench_road
//
//     bench_road [rounds, default 3] [minutes of the clip, default 10]

#include "bench/longclip.h"
#include "bench/median.h"
#include "bench/runtool.h"
#include "engine/taskmanager.h"
#include "tests/support/localnginx.h"
#include "tests/support/mediafixtures.h"
#include "tests/support/programdriver.h"
#include "tests/support/testfiles.h"
#include "tests/support/testpages.h"
#include "tests/support/virtualdisplay.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Pixels of strong colour: the test picture's bars show as many, the page around it few.
int vividPixels(const QImage& shot)
{
    const QImage rgb = shot.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            const int high = std::max({qRed(line[x]), qGreen(line[x]), qBlue(line[x])});
            const int low = std::min({qRed(line[x]), qGreen(line[x]), qBlue(line[x])});
            count += high > 150 && high - low > 120;
        }
    }
    return count;
}

// Milestones of one road, in seconds after Return; negative when not seen. Those of the
// log are the moments the log was first seen to hold the line.
enum Milestone {
    PageParsed,      // the page fetched, its links being checked
    FirstProbe,      // the link's download probed: the check is about to end
    FirstGrab,       // the download page's first thumbnail grab opened the preview file
    ThumbnailShown,  // on the screen
    Clicked,         // "Download"
    StartTick,       // the main window's start tick started the task
    TaskPageParsed,  // the task's own check of the page
    ConversionStart,
    Mp3,             // the MP3 in its folder
    Milestones
};
const char* const milestoneNames[Milestones] = {
    "page parsed", "link probed", "first grab", "thumbnail on screen", "click",
    "start tick",  "task's parse", "conversion start", "MP3",
};

// Lines of the log that mark a milestone: the line, which of its occurrences.
struct LogMark
{
    Milestone milestone;
    const char* line;
    int occurrence;
};
const LogMark logMarks[] = {
    {PageParsed, "ParserAuto::parse()", 1},       {FirstProbe, "FFMpegPlay::run1:", 1},
    {FirstGrab, "FFMpegPlay::run1:", 2},          {StartTick, "slot_downlad_timer_tick()", 1},
    {TaskPageParsed, "ParserAuto::parse()", 2},   {ConversionStart, "FFMpegConvert::convert Start", 1},
};

void noteLog(const ProgramDriver& program, double now, double* road)
{
    const QString log = program.logSinceStart();
    for (const LogMark& mark : logMarks) {
        if (road[mark.milestone] < 0 && log.count(mark.line) >= mark.occurrence)
            road[mark.milestone] = now;
    }
}

bool goodMp3(const QString& path, double seconds)
{
    const QJsonObject probed = MediaFixtures::probe(path);
    const QJsonObject audio = MediaFixtures::audioStream(probed);
    const bool good = audio.value("codec_name").toString() == "mp3" && audio.value("bit_rate").toString() == "192000"
                   && qAbs(MediaFixtures::duration(probed) - seconds) < 1;
    if (!good)
        std::fprintf(stderr, "%s: not a %.0f s MP3 at 192 kbit/s\n", qPrintable(path), seconds);
    return good;
}

// The MP3 files in folder.
QStringList mp3sIn(const QString& folder)
{
    return QDir(folder).entryList({"*.mp3"}, QDir::Files);
}

// One road in a freshly started program; false when a step failed.
bool ours(const VirtualDisplay& display, LocalNginx& web, int round, double seconds, double* road)
{
    std::fill(road, road + Milestones, -1.0);
    const QString media = web.url(QString("/clip.mp4?round=%1").arg(round));
    const QString page = QString("/page%1.html").arg(round);
    if (!TestFiles::write(web.root() + page, TestPages::withVideo("Road clip", media)))
        return false;
    // A fresh task list and folder: the proposed name is free, and nothing waits.
    QFile::remove(TaskManager::filePath());
    const QString folder = QDir::homePath();
    for (const QString& old : mp3sIn(folder))
        QFile::remove(folder + "/" + old);

    ProgramDriver program(display);
    if (!program.start(web.url("")) || !program.enterAddress(web.url(page))) {
        std::fprintf(stderr, "the program didn't start\n");
        return false;
    }
    const int before = vividPixels(program.windowShot());
    QElapsedTimer clock;
    clock.start();
    const auto now = [&clock] { return clock.nsecsElapsed() / 1e9; };
    if (!display.key("Return"))
        return false;

    // The screen is watched in a thread of its own (a screenshot takes a while), the log
    // here, every 10 ms.
    std::atomic<double> shown{-1};
    std::unique_ptr<QThread> watcher(QThread::create([&] {
        while (shown < 0 && now() < 600) {
            const QImage shot = program.windowShot();
            // A quarter of the thumbnail (120 x 70) in strong colours.
            if (vividPixels(shot) - before > 120 * 70 / 4)
                shown = now();
        }
    }));
    watcher->start();
    while (!watcher->wait(10))
        noteLog(program, now(), road);
    road[ThumbnailShown] = shown;
    if (shown < 0) {
        std::fprintf(stderr, "no thumbnail\n");
        return false;
    }
    if (!program.confirmDownload())
        return false;
    road[Clicked] = now();
    QString mp3;
    while (mp3.isEmpty()) {
        if (now() > 1800) {
            std::fprintf(stderr, "no MP3\n");
            return false;
        }
        QThread::msleep(10);
        noteLog(program, now(), road);
        const QStringList found = mp3sIn(folder);
        if (!found.isEmpty())
            mp3 = folder + "/" + found.first();
    }
    road[Mp3] = now();
    noteLog(program, now(), road);
    return program.clickClose() && program.waitForCleanExit(60000) && goodMp3(mp3, seconds);
}

// curl -o, then ffmpeg -vn -b:a 192k; seconds, negative on failure.
double peer(const QString& url, const QString& folder, double seconds)
{
    const QString video = folder + "/peer.mp4";
    const QString mp3 = folder + "/peer.mp3";
    QFile::remove(video);
    QFile::remove(mp3);
    QElapsedTimer clock;
    clock.start();
    if (!runTool("curl", {"-s", "-o", video, url})
        || !runTool("ffmpeg", {"-nostdin", "-y", "-loglevel", "error", "-i", video, "-vn", "-b:a", "192k", mp3}))
        return -1;
    const double took = clock.nsecsElapsed() / 1e9;
    return goodMp3(mp3, seconds) ? took : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const int minutes = argc > 2 ? std::max(1, atoi(argv[2])) : 10;

    const QString clip = longClip(minutes);
    QTemporaryDir scratch;
    VirtualDisplay display;
    LocalNginx web;
    if (clip.isEmpty() || !scratch.isValid() || !display.start() || !web.start() || !ProgramDriver::writeSite(web.root())
        || !QFile::link(clip, web.root() + "/clip.mp4")) {
        std::fprintf(stderr, "can't make the clip or start Xvfb or nginx\n");
        return 1;
    }
    const double seconds = MediaFixtures::duration(MediaFixtures::probe(clip));

    std::vector<double> mine, theirs;
    // Each milestone's time after the one before.
    std::vector<double> steps[Milestones];
    for (int round = 1; round <= rounds; ++round) {
        double road[Milestones];
        double other = 0;
        // The peer goes first in every other round.
        const bool peerFirst = round % 2 == 0;
        if (peerFirst)
            other = peer(web.url("/clip.mp4"), scratch.path(), seconds);
        if (!ours(display, web, round, seconds, road))
            return 1;
        if (!peerFirst)
            other = peer(web.url("/clip.mp4"), scratch.path(), seconds);
        if (other < 0)
            return 1;
        mine.push_back(road[Mp3]);
        theirs.push_back(other);
        std::printf("round %d: curl + ffmpeg %.3f s, quillmoor %.3f s:", round, other, road[Mp3]);
        for (int i = 0; i < Milestones; ++i) {
            steps[i].push_back(road[i] - (i ? road[i - 1] : 0));
            std::printf(" %s %.3f%s", milestoneNames[i], road[i], i + 1 < Milestones ? "," : "\n");
        }
        std::fflush(stdout);
    }
    std::printf("%d-minute 1280x720 clip, %.0f MB, %d rounds\n", minutes, QFile(clip).size() / 1e6, rounds);
    std::printf("Return to MP3: quillmoor %s; curl -o + ffmpeg -vn -b:a 192k %s; ratio %.2f\n",
                medianAndSpread(mine, "s").c_str(), medianAndSpread(theirs, "s").c_str(),
                median(mine) / median(theirs));
    std::printf("quillmoor, step by step (each from the one before; Return first):\n");
    for (int i = 0; i < Milestones; ++i)
        std::printf("  %-20s %s\n", milestoneNames[i], medianAndSpread(steps[i], "s").c_str());
    return 0;
}
