#include "engine/config.h"
#include "engine/curlloader.h"
#include "tests/support/desktoprecorder.h"
#include "tests/support/dialoganswer.h"
#include "tests/support/mediafixtures.h"
#include "tests/support/taskfixtures.h"
#include "tests/support/testmanagers.h"
#include "tests/support/testpages.h"
#include "tests/support/testserver.h"
#include "tests/support/testtranslator.h"
#include "ui/downloaditem.h"
#include "ui/downloaditemtitle.h"
#include "ui/downloadview.h"
#include "ui/fillwidget.h"
#include "ui/mainwindow.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QtTest>

#include <memory>

namespace {

TaskManager* manager()
{
    return TaskManager::instance();
}

QSharedPointer<Task> taskNamed(const QString& name)
{
    for (const QSharedPointer<Task>& task : manager()->tasks(-1)) {
        if (task->name == name)
            return task;
    }
    qFatal("no task %s", qPrintable(name));
}

void addTask(const QString& name)
{
    FormatInfo format;
    format.title = name;
    manager()->addTask(format, name, "/music", Task::Normal);
}

void deleteRetiredWidgets()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QString labelText(const QWidget* widget, const char* name)
{
    return widget->findChild<QLabel*>(name)->text();
}

QWidget* contentOf(const DownloadView* list)
{
    return list->findChild<QScrollArea*>("scroll_area")->widget();
}

// The list's items top to bottom: the header, the rows, the footer.
QList<QWidget*> itemsOf(const DownloadView* list)
{
    QList<QWidget*> result;
    QLayout* layout = contentOf(list)->layout();
    for (int i = 0; i < layout->count(); ++i)
        result << layout->itemAt(i)->widget();
    return result;
}

QList<DownloadItem*> rowsOf(const DownloadView* list)
{
    QList<DownloadItem*> result;
    for (QWidget* item : itemsOf(list)) {
        if (auto* row = qobject_cast<DownloadItem*>(item))
            result << row;
    }
    return result;
}

// "number title status" of every row, top to bottom.
QString shownBy(const DownloadView* list)
{
    QStringList result;
    for (const DownloadItem* row : rowsOf(list))
        result << labelText(row, "label_idx") + " " + labelText(row, "label_title") + " "
                      + labelText(row, "label_status");
    return result.join(", ");
}

// The rows built for the list and still in it: none is left over from before a
// rebuild, the header comes first and the footer last, and the cover is gone.
void checkStructureOf(const DownloadView* list)
{
    deleteRetiredWidgets();
    const QList<QWidget*> all = itemsOf(list);
    QVERIFY(all.size() >= 2);
    QVERIFY(qobject_cast<DownloadItemTitle*>(all.first()));
    QCOMPARE(all.last()->metaObject()->className(), "DownloadItemFooter");
    QCOMPARE(contentOf(list)->findChildren<DownloadItem*>().size(), all.size() - 2);
    QCOMPARE(contentOf(list)->findChildren<DownloadItemTitle*>().size(), 1);
    QVERIFY(!list->findChild<FillWidget*>()->isVisible());
}

} // namespace

class TestDownloadView : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestManagers> managers;
    std::unique_ptr<DownloadView> view;

    void checkStructure() { checkStructureOf(view.get()); }
    QList<QWidget*> items() const { return itemsOf(view.get()); }
    QList<DownloadItem*> rows() const { return rowsOf(view.get()); }
    QString shown() const { return shownBy(view.get()); }

    // The task manager anew on the given list.
    static void loadTasks(const QList<QSharedPointer<Task> >& tasks)
    {
        TaskManager::destroy();
        QVERIFY(TaskFixtures::write(tasks));
        TaskManager::create();
    }

private slots:
    void initTestCase()
    {
        CurlLoader::globalInit();
        QVERIFY(TaskFixtures::write({}));
        managers.reset(new TestManagers());
    }

    void cleanupTestCase() { managers.reset(); }

    void init()
    {
        Config::instance()->remove_ignore = false;
        loadTasks({TaskFixtures::task("A", Task::Finished), TaskFixtures::task("B", Task::Finished),
                   TaskFixtures::task("C", Task::Waiting)});
        view.reset(new DownloadView());
        view->resize(780, 330);
        view->show();
    }

    void cleanup()
    {
        view.reset();
        deleteRetiredWidgets();
    }

    // A new view shows the header and the footer; the first refresh brings the rows.
    void firstRefresh()
    {
        QCOMPARE(items().size(), 2);
        checkStructure();
        view->refresh();
        QCOMPARE(shown(), QString("1 A Downloaded, 2 B Downloaded, 3 C Wait"));
        checkStructure();
    }

    void refresh_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("rebuilt");

        QTest::newRow("nothing") << "" << "1 A Downloaded, 2 B Downloaded, 3 C Wait" << false;
        QTest::newRow("add") << "add D" << "1 A Downloaded, 2 B Downloaded, 3 C Wait, 4 D Wait" << true;
        QTest::newRow("remove the middle one") << "remove B" << "1 A Downloaded, 2 C Wait" << true;
        // States change, the rows stay where they were, even where the new state
        // belongs elsewhere in the list's order.
        QTest::newRow("same tasks") << "fail A" << "1 A Error , 2 B Downloaded, 3 C Wait" << false;
        QTest::newRow("one swapped for another") << "remove B, add D" << "1 A Downloaded, 2 C Wait, 3 D Wait"
                                                 << true;
    }

    void refresh()
    {
        QFETCH(QString, change);
        view->refresh();
        const QPointer<DownloadItem> firstRow = rows().first();
        if (change.contains("remove B"))
            taskNamed("B")->remove();
        if (change.contains("fail A"))
            taskNamed("A")->setState(Task::Failed);
        if (change.contains("add D"))
            addTask("D");
        view->refresh();
        deleteRetiredWidgets();
        QTEST(firstRow.isNull(), "rebuilt");
        QTEST(shown(), "expected");
        checkStructure();
    }

    // A language switch rebuilds the list: the header and rows are built in the new language.
    void languageChange()
    {
        view->refresh();
        TestTranslator german;
        german.add("DownloadItemTitle", "Track name", "Titel");
        german.add("Task", "Downloaded", "Fertig");
        german.add("Task", "Wait", "Warten");
        german.add("DownloadItem", "Open directory", "Ordner öffnen");
        german.install();
        view->rebuild();
        german.uninstall();
        QCOMPARE(labelText(items().first(), "label_title"), QString("Titel"));
        QCOMPARE(shown(), QString("1 A Fertig, 2 B Fertig, 3 C Warten"));
        QCOMPARE(rows().first()->findChild<QAbstractButton*>("btn_folder")->toolTip(), QString("Ordner öffnen"));
        checkStructure();
    }

    // The header's captions stand over the rows' columns, and nothing is wider than
    // the visible area, whatever the titles' lengths.
    void columnsLineUp_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("780x330") << QSize(780, 330);
        QTest::newRow("1200x600") << QSize(1200, 600);
        QTest::newRow("560x300") << QSize(560, 300);
    }

    void columnsLineUp()
    {
        QFETCH(QSize, size);
        loadTasks(TaskFixtures::dozen());
        view->refresh();
        view->resize(size);
        QCoreApplication::processEvents();
        QWidget* area = view->findChild<QScrollArea*>("scroll_area");
        QCOMPARE(view->findChild<FillWidget*>()->geometry(), area->geometry());

        const QWidget* header = items().first();
        const int visible = static_cast<QScrollArea*>(area)->viewport()->width();
        QCOMPARE(header->width(), visible);
        const QList<QPair<const char*, const char*> > columns = {
            {"label_idx", "label_idx"},         {"label_title", "label_title"},
            {"label_quality", "label_quality"}, {"label_status", "label_status"},
            {"btn_play", "label"},              {"btn_folder", "label_3"},
            {"btn_close", "label_2"},
        };
        QCOMPARE(rows().size(), 12);
        for (const DownloadItem* row : rows()) {
            QCOMPARE(row->width(), visible);
            QCOMPARE(row->height(), 38);
            for (const auto& column : columns) {
                const QWidget* cell = row->findChild<QWidget*>(column.first);
                const QWidget* caption = header->findChild<QWidget*>(column.second);
                const QString where = QString("%1 of row %2").arg(column.first, labelText(row, "label_idx"));
                QVERIFY2(cell->mapTo(row, QPoint()).x() == caption->mapTo(header, QPoint()).x(), qPrintable(where));
                QVERIFY2(cell->width() == caption->width(), qPrintable(where));
                QVERIFY2(cell->geometry().right() < row->width(), qPrintable(where));
            }
        }
    }

    // A list built and sized on a hidden page, as the main window's downloads page is,
    // spans the visible area once shown, also with no task to show.
    void headerSpansTheAreaWhenShownLater()
    {
        loadTasks({});
        view.reset(new DownloadView());
        view->resize(780, 330);
        QCoreApplication::processEvents();
        view->show();
        QCoreApplication::processEvents();
        const auto* area = view->findChild<QScrollArea*>("scroll_area");
        QCOMPARE(items().first()->width(), area->viewport()->width());
        QVERIFY(area->viewport()->width() > 700);
    }

    // The remove question runs an event loop; a rebuild during it destroys the row
    // whose button asked. The answer still removes that row's task.
    void rebuildDuringTheRemoveQuestion()
    {
        view->refresh();
        const QPointer<DownloadItem> asking = rows().at(1);  // B
        bool goneBeforeAnswer = false;
        DialogAnswer answer([&](QDialog* dialog) {
            addTask("D");
            view->refresh();
            QTimer::singleShot(50, dialog, [&, dialog] {
                goneBeforeAnswer = asking.isNull();
                dialog->findChild<QAbstractButton*>("pushButton_2")->click();
            });
        });
        QTest::mouseClick(asking->findChild<QPushButton*>("btn_close"), Qt::LeftButton);
        QVERIFY(answer.answered);
        QVERIFY(goneBeforeAnswer);
        view->refresh();
        QCOMPARE(shown(), QString("1 A Downloaded, 2 C Wait, 3 D Wait"));
        checkStructure();
    }

    // In the main window a row's remove and reload buttons refresh the list at once; after
    // a removal it is rebuilt inside the button's own handler, and the row goes with it.
    void rowActionsInTheMainWindow_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("ask");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("rebuilt");

        QTest::newRow("remove") << "btn_close" << false << "1 A Downloaded, 2 C Error " << true;
        QTest::newRow("remove after the question") << "btn_close" << true << "1 A Downloaded, 2 C Error " << true;
        QTest::newRow("reload") << "btn_folder" << false << "1 A Downloaded, 2 B Downloaded, 3 C Wait" << false;
    }

    void rowActionsInTheMainWindow()
    {
        QFETCH(QString, button);
        QFETCH(bool, ask);
        view.reset();
        // Nothing waits: the window's start tick has nothing to start.
        loadTasks({TaskFixtures::task("A", Task::Finished), TaskFixtures::task("B", Task::Finished),
                   TaskFixtures::task("C", Task::Failed)});
        Config::instance()->remove_ignore = !ask;
        DesktopRecorder desktop;
        MainWindow window;
        auto* list = window.findChild<DownloadView*>("download_view");
        list->refresh();
        const QPointer<DownloadItem> row = rowsOf(list).at(button == "btn_close" ? 1 : 2);
        // The question stands in front of the main window, its parent.
        QWidget* questionParent = nullptr;
        DialogAnswer answer([&](QDialog* dialog) {
            questionParent = dialog->parentWidget();
            dialog->findChild<QAbstractButton*>("pushButton_2")->click();
        });
        QTest::mouseClick(row->findChild<QPushButton*>(qPrintable(button)), Qt::LeftButton);
        QCOMPARE(answer.answered, ask);
        QCOMPARE(questionParent, ask ? &window : nullptr);
        QTEST(shownBy(list), "expected");
        checkStructureOf(list);
        QTEST(row.isNull(), "rebuilt");
    }

    // The running task's row follows its download, keeps its place, and is removed
    // without waiting for its thread.
    void runningTask()
    {
        TestServer server;
        QVERIFY(server.start());
        QVERIFY(MediaFixtures::toneVideoFlv(server.root() + "/tone.flv", 10.0));
        // Slow enough to be seen moving.
        server.addFile("page.html", TestPages::withVideo("Tone", server.url("/tone.flv?rate=60000")));
        QSharedPointer<Task> running = TaskFixtures::task("Tone", Task::Waiting);
        FormatInfo format = running->formatInfo();
        format.page = server.url("/page.html");
        running->setFormatInfo(format);
        loadTasks({TaskFixtures::task("A", Task::Finished), running, TaskFixtures::task("C", Task::Failed)});
        view->refresh();
        const QPointer<DownloadItem> row = rows().at(1);
        QCOMPARE(labelText(row, "label_status"), QString("Wait"));

        manager()->nextTask()->startDownload();
        const auto percent = [&] {
            view->refresh();
            return labelText(row, "label_status").chopped(1).toInt();
        };
        QTRY_VERIFY_WITH_TIMEOUT(percent() > 0, 20000);
        const int first = percent();
        QTRY_VERIFY_WITH_TIMEOUT(percent() > first, 20000);
        QVERIFY(percent() <= 90);
        QCOMPARE(rows().at(1), row.data());
        QVERIFY(labelText(row, "label_status").endsWith('%'));

        Config::instance()->remove_ignore = true;
        QTest::mouseClick(row->findChild<QPushButton*>("btn_close"), Qt::LeftButton);
        view->refresh();
        QCOMPARE(shown(), QString("1 A Downloaded, 2 C Error "));
        checkStructure();
        // Its thread ends soon after; the manager lets go of it at its next look at the list.
        QTRY_COMPARE_WITH_TIMEOUT((manager()->tasks(-1), manager()->retiringCount()), 0, 5000);
    }
};

QTEST_MAIN(TestDownloadView)
#include "tst_downloadview.moc"
