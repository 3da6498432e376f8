#include "engine/config.h"
#include "engine/curlloader.h"
#include "engine/ffmpegconvert.h"
#include "engine/log.h"
#include "engine/parsersfactory.h"
#include "engine/taskmanager.h"
#include "player/ffmpegplay.h"
#include "ui/mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QThread>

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

void createManagers()
{
    Config::create();
    managers.config = true;
    managers.play = true;  // the player exists even when its audio set-up throws
    FFMpegPlay::init();
    FFMpegConvert::create();
    managers.convert = true;
    ParsersFactory::create();
    managers.parsers = true;
    TaskManager::create();
    managers.tasks = true;
}

void destroyManagers()
{
    if (managers.convert)
        FFMpegConvert::instance()->abort = true;
    if (managers.play)
        FFMpegPlay::instance()->quit = true;
    if (managers.tasks)
        TaskManager::destroy();
    if (managers.parsers)
        ParsersFactory::destroy();
    if (managers.convert)
        FFMpegConvert::destroy();
    if (managers.play)
        FFMpegPlay::destroy();
    if (managers.config)
        Config::destroy();
    managers = Managers();
}

// The run-time files (style sheet, pictures, translations) are found relative to the
// working folder: when they are not here, work from the program's folder.
void findRunTimeFiles()
{
    if (!QFile::exists("css/main.qss"))
        QDir::setCurrent(QCoreApplication::applicationDirPath());
}

} // namespace

int main(int argc, char* argv[])
{
    CurlLoader::globalInit();
    Log() << "Main Begin";
    QApplication app(argc, argv);
    findRunTimeFiles();
    int status = 0;
    try {
        createManagers();

        MainWindow window;
        window.show();
        status = app.exec();

        TaskManager::instance()->save();
        Config::instance()->save();
        FFMpegPlay::instance()->quit = true;
        FFMpegConvert::instance()->abort = true;
        for (int i = 0; i < 7 && FFMpegPlay::instance()->isRunning(); ++i)
            QThread::msleep(1);
        destroyManagers();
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
