#include "ui/downloadview.h"

#include "engine/taskmanager.h"
#include "ui/downloaditem.h"
#include "ui/downloaditemfooter.h"
#include "ui/downloaditemtitle.h"
#include "ui/fillwidget.h"
#include "ui_downloadview.h"

#include <QSet>
#include <QVBoxLayout>

namespace {

// True when both lists hold the same tasks, in whatever order.
bool sameTasks(const QList<QSharedPointer<Task> >& a, const QList<QSharedPointer<Task> >& b)
{
    if (a.size() != b.size())
        return false;
    QSet<const Task*> shown;
    shown.reserve(b.size());
    for (const QSharedPointer<Task>& task : b)
        shown.insert(task.data());
    for (const QSharedPointer<Task>& task : a) {
        if (!shown.contains(task.data()))
            return false;
    }
    return true;
}

} // namespace

DownloadView::DownloadView(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_DownloadView)
{
    ui->setupUi(this);
    auto* layout = new QVBoxLayout();
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ui->scroll_area_widget->setLayout(layout);
    addHeader();
    addFooter();
    fillWidget = new FillWidget(this);
    fillWidget->hide();
    // The visible width is known only once the scroll area has laid out its viewport,
    // which a hidden page does later than the view's own resize.
    ui->scroll_area->viewport()->installEventFilter(this);
    fitRowsToArea();
}

DownloadView::~DownloadView()
{
    delete ui;
}

QBoxLayout* DownloadView::listLayout() const
{
    return static_cast<QBoxLayout*>(ui->scroll_area_widget->layout());
}

void DownloadView::refresh()
{
    TaskManager* manager = TaskManager::instance();
    // Once a second: while the manager's list version stays, its tasks are those of the
    // rows and only their states need a look.
    const quint64 version = manager->listVersion();
    if (!versionSeen || version != seenVersion) {
        const QList<QSharedPointer<Task> > current = manager->tasks(stateFilter);
        // The same number of tasks is not enough: one removed and another added between
        // two refreshes would leave a row on the removed task and none for the new one.
        if (!sameTasks(current, taskList)) {
            rebuild();
            return;
        }
        seenVersion = version;
        versionSeen = true;
    }
    for (DownloadItem* row : qAsConst(rows))
        row->updateState();
}

void DownloadView::rebuild()
{
    // The cover darkens the list before the first row goes.
    fillWidget->raise();
    fillWidget->show();
    repaint();

    // Asked first: a task that leaves the list while it is taken changes the version again.
    seenVersion = TaskManager::instance()->listVersion();
    versionSeen = true;
    taskList = TaskManager::instance()->tasks(stateFilter);
    // Rows laid out while their list is visible are each checked against all their
    // siblings: with a few hundred rows that dominates the rebuild. The cover is on top.
    ui->scroll_area_widget->hide();
    clear();
    addHeader();
    QBoxLayout* layout = listLayout();
    int number = 0;
    for (const QSharedPointer<Task>& task : qAsConst(taskList)) {
        auto* row = new DownloadItem(ui->scroll_area_widget);
        row->setTask(task);
        row->setIndex(++number);
        layout->addWidget(row);
        rows.append(row);
        row->show();
    }
    addFooter();
    ui->scroll_area_widget->show();

    fillWidget->hide();
    fitRowsToArea();
}

void DownloadView::clear()
{
    QBoxLayout* layout = listLayout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    header = nullptr;
    rows.clear();
}

void DownloadView::addHeader()
{
    header = new DownloadItemTitle(ui->scroll_area_widget);
    listLayout()->addWidget(header);
    header->show();
}

void DownloadView::addFooter()
{
    auto* footer = new DownloadItemFooter(ui->scroll_area_widget);
    listLayout()->addWidget(footer);
    footer->show();
}

void DownloadView::fitRowsToArea()
{
    fillWidget->setGeometry(ui->scroll_area->geometry());
    const int width = ui->scroll_area->viewport()->width();
    if (header)
        header->setMaximumWidth(width);
    // The rows fill the width, however short their texts: a long title is shortened to
    // the row, not the row widened by it.
    for (DownloadItem* row : qAsConst(rows)) {
        row->setMinimumWidth(width);
        row->setMaximumWidth(width);
    }
}

void DownloadView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitRowsToArea();
}

bool DownloadView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->scroll_area->viewport() && event->type() == QEvent::Resize)
        fitRowsToArea();
    return QWidget::eventFilter(watched, event);
}
