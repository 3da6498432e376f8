// Times the download list with a few hundred tasks: a rebuild (every row made anew, laid
// out and painted) and a refresh (the once-a-second update, one task changing state),
// against a QTableWidget that shows the same texts with the same three buttons per row.
// The two take turns, each going first in every other run; medians and spread.
//
//     bench_downloadview [tasks] [repetitions]
#include "bench/median.h"
#include "tests/support/taskfixtures.h"
#include "tests/support/testmanagers.h"
#include "ui/downloadview.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Lets the event loop finish what the step left: deferred deletions, layouts, painting.
void settle(QWidget* widget)
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    widget->repaint();
}

double msOf(const std::function<void()>& step)
{
    QElapsedTimer timer;
    timer.start();
    step();
    return timer.nsecsElapsed() / 1e6;
}

// Runs ours and peer repetitions times each, in turns, and adds their times.
void inTurns(int repetitions, const std::function<void()>& ours, const std::function<void()>& peer,
             std::vector<double>* oursMs, std::vector<double>* peerMs)
{
    for (int i = 0; i < repetitions; ++i) {
        if (i % 2)
            peerMs->push_back(msOf(peer));
        oursMs->push_back(msOf(ours));
        if (i % 2 == 0)
            peerMs->push_back(msOf(peer));
    }
}

// The peer: one table row per task, the texts as items, the buttons as cell widgets.
void fillTable(QTableWidget& table, const QList<QSharedPointer<Task> >& tasks)
{
    table.clear();
    table.setRowCount(tasks.size());
    table.setColumnCount(8);
    const QIcon icon("images/play_btn_ico.png");
    for (int row = 0; row < tasks.size(); ++row) {
        const QSharedPointer<Task>& task = tasks.at(row);
        table.setItem(row, 0, new QTableWidgetItem(QString::number(row + 1)));
        table.setItem(row, 1, new QTableWidgetItem(task->formatInfo().title + "\n" + task->filePath()));
        table.setItem(row, 2, new QTableWidgetItem(task->qualityText()));
        table.setItem(row, 3, new QTableWidgetItem(task->stateText()));
        for (int column = 5; column < 8; ++column)
            table.setCellWidget(row, column, new QPushButton(icon, QString()));
    }
}

void refreshTable(QTableWidget& table, const QList<QSharedPointer<Task> >& tasks)
{
    for (int row = 0; row < tasks.size(); ++row) {
        QTableWidgetItem* item = table.item(row, 3);
        const QString text = tasks.at(row)->stateText();
        if (item->text() != text)
            item->setText(text);
        const bool finished = tasks.at(row)->lockedState() == Task::Finished;
        table.cellWidget(row, 5)->setEnabled(finished);
        table.cellWidget(row, 6)->setEnabled(finished);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir scratch;
    qputenv("XDG_DATA_HOME", QFile::encodeName(scratch.filePath("data")));
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER"))
        qputenv("SDL_AUDIODRIVER", "dummy");
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 300;
    const int repetitions = argc > 2 ? std::max(1, atoi(argv[2])) : 7;

    // The program's look and pictures, as beside the program.
    QDir::setCurrent(QStringLiteral(QUILLMOOR_TEST_SUPPORT_DIR "/../../resources"));
    QFile css("css/main.qss");
    if (css.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(css.readAll()));

    QList<QSharedPointer<Task> > fixture;
    const QList<QSharedPointer<Task> > dozen = TaskFixtures::dozen();
    for (int i = 0; i < count; ++i) {
        const QSharedPointer<Task>& model = dozen.at(i % dozen.size());
        fixture << TaskFixtures::task(QString("%1 %2").arg(model->formatInfo().title).arg(i), model->lockedState(),
                                      model->quality, model->dir);
    }
    if (!TaskFixtures::write(fixture)) {
        std::fprintf(stderr, "can't write the task list\n");
        return 1;
    }
    TestManagers managers;
    const QList<QSharedPointer<Task> > tasks = TaskManager::instance()->tasks(-1);
    // One task changes between two refreshes, as a running download does.
    const QSharedPointer<Task> changing = tasks.at(tasks.size() / 2);
    const int changingState = changing->lockedState();

    DownloadView view;
    view.resize(780, 330);
    view.show();
    view.refresh();
    settle(&view);
    QTableWidget table;
    table.resize(780, 330);
    table.show();
    fillTable(table, tasks);
    settle(&table);

    std::vector<double> rebuild, tableBuild, refresh, tableRefresh;
    inTurns(
        repetitions,
        [&] {
            view.rebuild();
            settle(&view);
        },
        [&] {
            fillTable(table, tasks);
            settle(&table);
        },
        &rebuild, &tableBuild);
    int turn = 0;
    inTurns(
        repetitions,
        [&] {
            changing->setState(++turn % 2 ? Task::Failed : changingState);
            view.refresh();
            settle(&view);
        },
        [&] {
            changing->setState(++turn % 2 ? Task::Failed : changingState);
            refreshTable(table, tasks);
            settle(&table);
        },
        &refresh, &tableRefresh);
    changing->setState(changingState);

    std::printf("%d tasks, median (fastest to slowest) of %d, on the \"%s\" platform\n", count, repetitions,
                qPrintable(QGuiApplication::platformName()));
    std::printf("rebuild: list %s, table %s, ratio %.2f\n", medianAndSpread(rebuild, "ms", 1).c_str(),
                medianAndSpread(tableBuild, "ms", 1).c_str(), median(rebuild) / median(tableBuild));
    std::printf("refresh: list %s, table %s, ratio %.2f\n", medianAndSpread(refresh, "ms", 2).c_str(),
                medianAndSpread(tableRefresh, "ms", 2).c_str(), median(refresh) / median(tableRefresh));
    return 0;
}
