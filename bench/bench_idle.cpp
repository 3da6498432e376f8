// The program as a user leaves it: started on an X server of its own with the maker's
// site answering (a local nginx), its main window shown and nothing to do. Measures the
// time from the start to the shown window, the processor time while idling (the
// scheduler time of all its threads; three spans of 10 s each) with an empty task list,
// with 300 finished tasks on the home page and with those 300 rows on screen, and the
// resident memory after the start and again after a while. The peer is a bare Qt
// widgets window of the same size, started the same way on a display of its own,
// idling at the same time.
//
//     bench_idle [minutes of idling, default 10] [starts, default 5]
//     bench_idle --peer          the peer itself

#include "bench/median.h"
#include "tests/support/localnginx.h"
#include "tests/support/programdriver.h"
#include "tests/support/taskfixtures.h"
#include "tests/support/virtualdisplay.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QWidget>

#include <csignal>
#include <cstdio>
#include <vector>

namespace {

const int cpuSpans = 3;
const int cpuSpanSeconds = 10;
const int cpuSeconds = cpuSpans * cpuSpanSeconds;
const int settleSeconds = 5;
const int listTasks = 300;

struct Subject
{
    const char* label;
    QString program;
    QStringList args;
    // The name of its main window, as an xdotool pattern.
    QString window;
};

// Starts subject on display; the milliseconds until its main window (800 x 480 at the
// least) is shown, or a negative value when it isn't within a minute.
double startShown(QProcess& process, const Subject& subject, const VirtualDisplay& display,
                  const QString& siteUrl)
{
    QProcessEnvironment env = display.environment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("QUILLMOOR_SITE_URL", siteUrl);
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(subject.program, subject.args);
    if (!process.waitForStarted(10000))
        return -1;
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired() && process.state() == QProcess::Running) {
        const QRect shown = display.geometry(display.findWindow(process.processId(), subject.window));
        if (shown.width() >= 800 && shown.height() >= 480)
            return timer.nsecsElapsed() / 1e6;
        QThread::msleep(5);
    }
    return -1;
}

// Ends the process as the desktop does at log-out (a termination request), and waits.
void end(QProcess& process)
{
    process.terminate();
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
    }
}

// Nanoseconds that all the threads of process pid have run so far.
qint64 runTimeNs(qint64 pid)
{
    qint64 total = 0;
    const QString tasks = QString("/proc/%1/task").arg(pid);
    for (const QString& thread : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks + "/" + thread + "/schedstat");
        if (stat.open(QIODevice::ReadOnly))
            total += stat.readAll().split(' ').value(0).toLongLong();
    }
    return total;
}

// The process's resident memory in KiB.
qint64 residentKiB(qint64 pid)
{
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

int runPeer(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("Idle peer");
    window.resize(800, 480);
    window.show();
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--peer")
        return runPeer(argc, argv);
    QCoreApplication app(argc, argv);
    const double minutes = argc > 1 ? QString(argv[1]).toDouble() : 10;
    const int starts = argc > 2 ? QString(argv[2]).toInt() : 5;
    if (minutes * 60 < cpuSeconds + settleSeconds || starts < 2) {
        std::fprintf(stderr, "usage: bench_idle [minutes, at least %.1f] [starts, at least 2]\n",
                     (cpuSeconds + settleSeconds) / 60.0);
        return 2;
    }

    LocalNginx site;
    VirtualDisplay ourDisplay;
    VirtualDisplay peerDisplay;
    if (!site.start() || !ProgramDriver::writeSite(site.root()) || !ourDisplay.start() || !peerDisplay.start()) {
        std::fprintf(stderr, "can't start nginx or Xvfb\n");
        return 1;
    }
    const Subject ours{"quillmoor", QUILLMOOR_PROGRAM, {}, "^Quillmoor$"};
    const Subject peer{"Qt peer", QCoreApplication::applicationFilePath(), {"--peer"}, "^Idle peer$"};

    // Start-up: the first start of the program is its first run (no settings yet).
    std::vector<double> ourTimes;
    std::vector<double> peerTimes;
    double firstRun = 0;
    for (int i = 0; i < starts; ++i) {
        QProcess a;
        QProcess b;
        const double mine = startShown(a, ours, ourDisplay, site.url(""));
        const double theirs = startShown(b, peer, peerDisplay, site.url(""));
        end(a);
        end(b);
        if (mine < 0 || theirs < 0) {
            std::fprintf(stderr, "start %d: no window shown\n", i + 1);
            return 1;
        }
        std::printf("start %d: quillmoor %.0f ms, peer %.0f ms\n", i + 1, mine, theirs);
        if (i == 0)
            firstRun = mine;
        else
            ourTimes.push_back(mine);
        peerTimes.push_back(theirs);
    }
    std::printf("start-up to a shown window: quillmoor first run %.0f ms, then median %.0f ms; peer median %.0f ms; "
                "ratio %.2f\n",
                firstRun, median(ourTimes), median(peerTimes), median(ourTimes) / median(peerTimes));

    // Idling, both at once: an empty list, then a full one behind the home page and on
    // screen; the memory is followed through the last.
    struct Scene
    {
        const char* label;
        bool tasks;
        bool listShown;
    };
    const Scene scenes[] = {{"empty list", false, false},
                            {"300 finished tasks, home page", true, false},
                            {"300 finished tasks, list on screen", true, true}};
    ProgramDriver a(ourDisplay);
    QProcess b;
    QElapsedTimer idle;
    qint64 ourStartKiB = 0;
    qint64 peerStartKiB = 0;
    for (const Scene& scene : scenes) {
        // The program writes its list when it ends: the last one goes before the next list.
        if (a.isRunning()) {
            end(b);
            ::kill(pid_t(a.pid()), SIGTERM);
            if (!a.waitForCleanExit(30000)) {
                std::fprintf(stderr, "the program did not end cleanly\n");
                return 1;
            }
        }
        QList<QSharedPointer<Task> > tasks;
        for (int i = 0; scene.tasks && i < listTasks; ++i) {
            const QString title = QString("A long title of a finished task, as pages name their videos, number %1").arg(i + 1);
            tasks << TaskFixtures::task(title, Task::Finished, Task::High, QDir::homePath() + "/music/a/rather/deep/folder");
        }
        if (!TaskFixtures::write(tasks)) {
            std::fprintf(stderr, "can't write the task list\n");
            return 1;
        }
        if (!a.start(site.url("")) || startShown(b, peer, peerDisplay, site.url("")) < 0
            || (scene.listShown && !a.showDownloads())) {
            std::fprintf(stderr, "no window shown\n");
            return 1;
        }
        idle.start();
        QThread::sleep(settleSeconds);
        ourStartKiB = residentKiB(a.pid());
        peerStartKiB = residentKiB(b.processId());
        std::vector<double> ourCpu;
        std::vector<double> peerCpu;
        for (int span = 0; span < cpuSpans; ++span) {
            const qint64 ourBefore = runTimeNs(a.pid());
            const qint64 peerBefore = runTimeNs(b.processId());
            QThread::sleep(cpuSpanSeconds);
            ourCpu.push_back((runTimeNs(a.pid()) - ourBefore) / (cpuSpanSeconds * 1e9) * 100);
            peerCpu.push_back((runTimeNs(b.processId()) - peerBefore) / (cpuSpanSeconds * 1e9) * 100);
        }
        std::printf("processor idle, %s (%d spans of %d s): quillmoor median %s, peer %s\n", scene.label, cpuSpans,
                    cpuSpanSeconds, medianAndSpread(ourCpu, "% of a core").c_str(),
                    medianAndSpread(peerCpu, "%").c_str());
        std::fflush(stdout);
    }

    const qint64 left = qint64(minutes * 60000) - idle.elapsed();
    if (left > 0)
        QThread::msleep(quint64(left));
    const qint64 ourEndKiB = residentKiB(a.pid());
    const qint64 peerEndKiB = residentKiB(b.processId());
    const bool bothAlive = a.isRunning() && !b.waitForFinished(0);
    end(b);
    if (!bothAlive || ourEndKiB < 0 || peerEndKiB < 0) {
        std::fprintf(stderr, "a process ended while idling\n");
        return 1;
    }
    std::printf("resident memory after %d s and after %.1f min: quillmoor %lld -> %lld KiB (%+lld), "
                "peer %lld -> %lld KiB (%+lld)\n",
                settleSeconds, minutes, static_cast<long long>(ourStartKiB), static_cast<long long>(ourEndKiB),
                static_cast<long long>(ourEndKiB - ourStartKiB), static_cast<long long>(peerStartKiB),
                static_cast<long long>(peerEndKiB), static_cast<long long>(peerEndKiB - peerStartKiB));
    return 0;
}
