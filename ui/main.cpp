#include "engine/config.h"
#include "engine/curlloader.h"
#include "engine/log.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

int main(int argc, char* argv[])
{
    CurlLoader::globalInit();
    Log() << "Main Begin";
    QApplication app(argc, argv);
    int status = 0;
    try {
        Config::create();

        QWidget window;
        window.setWindowTitle(QString("Quillmoor ") + Config::version);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(new QLabel(QObject::tr("Quillmoor"), &window));
        window.resize(800, 480);
        window.show();
        status = app.exec();

        Config::instance()->save();
        Config::destroy();
    } catch (...) {
        Log() << "ERROR\n\n\n\n\n\n\n\n\n\n";
        Log() << "Exception Begin";
        std::fprintf(stderr, "quillmoor: start-up failed\n");
        Log() << "Exception End";
        status = 1;
    }
    Log() << "End Main";
    return status;
}
