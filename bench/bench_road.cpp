// The whole road as a user takes it: the real program on an X server of its own, a page
// on a local nginx linking a 10-minute 1280x720 H.264/AAC clip; from Return in the
// address field, through the thumbnail on the download page and "Download", to the
// finished MP3 at 192 kbit/s. The peer, on the same file in the same run: curl -o, then
// ffmpeg -vn -b:a 192k. Rounds take turns between the two; medians and spread.
//
// Where our time goes, from the program's log and the screen: the thumbnail on screen
// after Return, the start tick after the click, the conversion's start, the MP3.
//
// Run it in a private home, as build.sh bench does: tests/support/run-test.sh bench_road
//
//     bench_road [rounds, default 3] [minutes of the clip, default 10]

#include "bench/longclip.h"
#include "bench/median.h"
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
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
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

// Milestones of one road, in seconds after Return; negative when not seen.
struct Road
{
    double thumbnail = -1;
    double click = -1;
    double tick = -1;
    double convert = -1;
    double mp3 = -1;
};

// What the log tells, with the moment it was first seen.
const std::vector<std::pair<const char*, double Road::*>> logMarks = {
    {"slot_downlad_timer_tick()", &Road::tick},
    {"FFMpegConvert::convert Start", &Road::convert},
};

void noteLog(const ProgramDriver& program, double now, Road* road)
{
    const QString log = program.logSinceStart();
    for (const auto& [mark, field] : logMarks) {
        if (road->*field < 0 && log.contains(mark))
            road->*field = now;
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
bool ours(const VirtualDisplay& display, LocalNginx& web, int round, double seconds, Road* road)
{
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
    while (road->thumbnail < 0) {
        if (now() > 600) {
            std::fprintf(stderr, "no thumbnail\n");
            return false;
        }
        const QImage shot = program.windowShot();
        const double seen = now();
        noteLog(program, seen, road);
        // A quarter of the thumbnail (120 x 70) in strong colours.
        if (vividPixels(shot) - before > 120 * 70 / 4)
            road->thumbnail = seen;
    }
    if (!program.confirmDownload())
        return false;
    road->click = now();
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
    road->mp3 = now();
    noteLog(program, now(), road);
    return program.clickClose() && program.waitForCleanExit(60000) && goodMp3(mp3, seconds);
}

bool runTool(const QString& tool, const QStringList& args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(tool, args);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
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
    const char* const phaseNames[] = {"Return to thumbnail on screen", "thumbnail seen to click",
                                      "click to start tick", "start tick to conversion start (page again, download)",
                                      "conversion start to MP3"};
    std::vector<double> phases[5];
    for (int round = 1; round <= rounds; ++round) {
        Road road;
        double other = 0;
        // The peer goes first in every other round.
        const bool peerFirst = round % 2 == 0;
        if (peerFirst)
            other = peer(web.url("/clip.mp4"), scratch.path(), seconds);
        if (!ours(display, web, round, seconds, &road))
            return 1;
        if (!peerFirst)
            other = peer(web.url("/clip.mp4"), scratch.path(), seconds);
        if (other < 0)
            return 1;
        mine.push_back(road.mp3);
        theirs.push_back(other);
        const double phase[5] = {road.thumbnail, road.click - road.thumbnail, road.tick - road.click,
                                 road.convert - road.tick, road.mp3 - road.convert};
        for (int i = 0; i < 5; ++i)
            phases[i].push_back(phase[i]);
        std::printf("round %d: quillmoor %.3f s (thumbnail %.3f, click %.3f, tick %.3f, conversion %.3f, MP3 "
                    "%.3f), curl + ffmpeg %.3f s\n",
                    round, road.mp3, road.thumbnail, road.click, road.tick, road.convert, road.mp3, other);
        std::fflush(stdout);
    }
    std::printf("%d-minute 1280x720 clip, %.0f MB, %d rounds\n", minutes, QFile(clip).size() / 1e6, rounds);
    std::printf("Return to MP3: quillmoor %s; curl -o + ffmpeg -vn -b:a 192k %s; ratio %.2f\n",
                medianAndSpread(mine, "s").c_str(), medianAndSpread(theirs, "s").c_str(),
                median(mine) / median(theirs));
    for (int i = 0; i < 5; ++i)
        std::printf("  %s: %s\n", phaseNames[i], medianAndSpread(phases[i], "s").c_str());
    return 0;
}
