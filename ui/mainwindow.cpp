#include "ui/mainwindow.h"

namespace {
MainWindow* instancePtr = nullptr;
}

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    instancePtr = this;
    setWindowTitle("Quillmoor");
    resize(800, 480);
}

MainWindow::~MainWindow()
{
    instancePtr = nullptr;
}

MainWindow* MainWindow::instance()
{
    return instancePtr;
}

void MainWindow::retranslate(bool)
{
}

void MainWindow::refreshDownloads()
{
}
