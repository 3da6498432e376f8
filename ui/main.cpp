#include "engine/config.h"
#include "engine/curlloader.h"
#include "engine/ffmpegconvert.h"
#include "engine/log.h"
#include "engine/parsersfactory.h"
#include "engine/taskmanager.h"
#include "platform/apppaths.h"
#include "platform/singleinstance.h"
#include "platform/terminationsignals.h"
#include "player/ffmpegplay.h"
#include "player/playwidget.h"
#include "ui/fontsubstitution.h"
#include "ui/mainwindow.h"
#include "ui/updateversiondialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSplashScreen>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <exception>

namespace {

// Which managers exist, so that a failed start-up destroys only those.
struct Managers
{
    bool config = false;
    bool play = false;
    bool convert = false;
    bool parsers = false;
    bool tasks = false;
} managers;

} // namespace

void createManagers()
{
    Log() << " createManagers() ";
    Config::create();
    managers.config = true;
    managers.play = true;  // the player exists even when its audio set-up throws
    FFMpegPlay::init();
    FFMpegConvert::create();
    managers.convert = true;
    ParsersFactory::create();
    managers.parsers = true;
    TaskManager::create({PlayWidget::copyPath()});
    managers.tasks = true;
    Log() << " createManagers() End ";
}

void destroyManagers()
{
    Log() << " destroyManagers() ";
    // The tasks are asked to stop before the conversion's abort is raised: a task stopped
    // here waits for the next start, which goes on from its download.
    if (managers.tasks)
        TaskManager::destroy();
    if (managers.convert)
        FFMpegConvert::instance()->abort = true;
    if (managers.play)
        FFMpegPlay::instance()->quit = true;
    Log() << " destroyManagers() 2";
    if (managers.parsers)
        ParsersFactory::destroy();
    Log() << " destroyManagers() 5";
    if (managers.convert)
        FFMpegConvert::destroy();
    Log() << " destroyManagers() 6";
    if (managers.play)
        FFMpegPlay::destroy();
    Log() << " destroyManagers() 7";
    if (managers.config)
        Config::destroy();
    managers = Managers();
    Log() << " destroyManagers() End";
}

// The style sheet as Latin-1 text up to its first zero byte; a missing file gives none.
void loadStyleSheet(QApplication& app)
{
    QFile file("css/main.qss");
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    app.setStyleSheet(QString::fromLatin1(bytes.constData(), qstrnlen(bytes.constData(), bytes.size())));
}

// Builds the two windows, shows one of them and runs the event loop; its result. A request
// to end the program that came during the start-up shows nothing and runs no loop.
int runWindows(QApplication& app, QSplashScreen& splash, SingleInstance& single)
{
    MainWindow window;
    UpdateVersionDialog updateDialog(&window);
    loadStyleSheet(app);
    Log() << "Main7 ";
    if (TerminationSignals::requested()) {
        Log() << "Main: end requested before a window showed";
        return 0;
    }
    if (Config::instance()->update_available) {
        Log() << "Main Update Version ";
        updateDialog.show();
        splash.finish(&updateDialog);
    } else {
        window.show();
        splash.finish(&window);
        Log() << "Main Window Show ";
    }
    window.sharedMemory = single.segment();
    // A request taken from the pipe while events were handled before the loop ran (the
    // splash waits for the window that way) quit nothing: the loop looks at it first.
    QTimer::singleShot(0, &app, [&app] {
        if (TerminationSignals::requested())
            app.quit();
    });
    return app.exec();
}

int main(int argc, char* argv[])
{
    // From here on a request to end the program is noted, not its end at once: the
    // start-up looks at it between its steps and the saves run.
    TerminationSignals::install();
    CurlLoader::globalInit();
    // The data folder is taken once, for the whole run (a first start makes it). A run
    // that can't reach it has no task list and no settings to keep: it reads and writes
    // neither, even should the folder appear later, and says so here, where it is seen.
    const QString noData = AppPaths::dataFolderError();
    if (!noData.isEmpty())
        std::fprintf(stderr, "quillmoor: %s; the task list and the settings are not used in this run\n",
                     noData.toLocal8Bit().constData());
    Log() << "Main Begin";
    SingleInstance single("Quillmoor");
    switch (single.start()) {
    case SingleInstance::Notified:
        Log() << "Main Already Exists";
        return 0;
    case SingleInstance::Unreachable:
        // Nothing else to do: the running instance keeps its lock.
        Log() << "Main: running already, but can't be asked to show itself:" << single.errorString();
        std::fprintf(stderr, "quillmoor: running already, but can't be asked to show itself: %s\n",
                     single.errorString().toLocal8Bit().constData());
        return 1;
    case SingleInstance::Failed:
        Log() << "Main: no instance lock:" << single.errorString();
        std::fprintf(stderr, "quillmoor: can't take the instance lock: %s\n",
                     single.errorString().toLocal8Bit().constData());
        return 1;
    case SingleInstance::First:
        if (!single.segment())
            Log() << "Main: going on without a single-instance segment:" << single.errorString();
        break;
    }
    // The cache folder of the list, locked for the whole run; where that lock can't be
    // had, a private folder of this run's own.
    if (!AppPaths::ownsCacheFolder())
        Log() << "Main: the cache folder" << AppPaths::listCacheDir() << "can't be locked; this run works in"
              << AppPaths::cacheFolder().path();

    int status = 0;
    try {
        Log() << "Main1 ";
        QApplication app(argc, argv);
        // A request to end from outside (a signal, the end of the session) ends the loop,
        // and with it the program, through the same saves as closing the window.
        TerminationSignals endRequests;
        QObject::connect(&endRequests, &TerminationSignals::received, &app, &QCoreApplication::quit);
        QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, &QCoreApplication::quit);
        FontSubstitution::install();
        // The run-time files (style sheet, pictures, translations) are found relative to
        // the working folder: when they are not here, work from the program's folder.
        if (!QFile::exists("css/main.qss"))
            QDir::setCurrent(QCoreApplication::applicationDirPath());
        Log() << "Main2 ";

        QSplashScreen splash(QPixmap("images/logo2.png"));
        splash.show();
        app.processEvents();
        Log() << "Main4 ";
        if (TerminationSignals::requested()) {
            // No manager exists yet: there is nothing to save.
            Log() << "Main: end requested during the start-up";
        } else {
            createManagers();
            status = runWindows(app, splash, single);
            Log() << "Main8 ";

            QSplashScreen shutdownSplash(QPixmap("images/logo2.png"));
            shutdownSplash.show();
            app.processEvents();
            // A task stopped here is stored waiting and resumes at the next start; raising
            // the conversion's abort first would store it as failed.
            TaskManager::instance()->stopRunning();
            TaskManager::instance()->save();
            Config::instance()->save();
            QThread::msleep(1);
            FFMpegPlay::instance()->quit = true;
            FFMpegConvert::instance()->abort = true;
            for (int i = 0; i < 7 && FFMpegPlay::instance()->isRunning(); ++i)
                QThread::msleep(1);
            Log() << "Main10 ";
            Log() << "Main11 ";
            destroyManagers();
            Log() << "Main12 ";
        }
    } catch (...) {
        Log() << "ERROR\n\n\n\n\n\n\n\n\n\n";
        Log() << "Exception Begin";
        QString what = "unknown error";
        try {
            throw;
        } catch (const std::exception& e) {
            what = QString::fromLocal8Bit(e.what());
        } catch (const char* text) {
            what = QString::fromLocal8Bit(text);
        } catch (...) {
        }
        std::fprintf(stderr, "quillmoor: %s\n", what.toLocal8Bit().constData());
        destroyManagers();
        Log() << "Exception End";
        status = 1;
    }
    Log() << "End Main";
    return status;
}
