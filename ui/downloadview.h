#pragma once

#include <QList>
#include <QSharedPointer>
#include <QWidget>

class DownloadItem;
class DownloadItemTitle;
class FillWidget;
class QBoxLayout;
class Task;
class Ui_DownloadView;

// The task list of the downloads page: a scroll area holding a header, one row per task
// in the task manager's display order, and a footer that takes up the rest. The main
// window keeps it current: refresh() every second while the page is shown and after a
// row's action, rebuild() after a change of language.
class DownloadView : public QWidget
{
    Q_OBJECT
public:
    explicit DownloadView(QWidget* parent = nullptr);
    ~DownloadView() override;

    // Rebuilds when the tasks to show are not those the rows show; otherwise brings each
    // row's state up to date. Rows keep their places until the next rebuild, even when a
    // task's new state belongs elsewhere in the display order.
    void refresh();
    // Recreates the header, every row and the footer from the task manager's list, under
    // a translucent cover.
    void rebuild();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QBoxLayout* listLayout() const;
    // Takes the header, the rows and the footer out of the list. They are hidden at once
    // and deleted later: a rebuild may run inside a row's own button handler.
    void clear();
    void addHeader();
    void addFooter();
    // Lays the cover over the scroll area and keeps the rows within its visible width.
    void fitRowsToArea();

    Ui_DownloadView* ui;
    // The task manager's selection the rows show: every task, in display order.
    int stateFilter = -1;
    // The tasks of the current rows, held so they live as long as their rows.
    QList<QSharedPointer<Task> > taskList;
    // The task manager's list version when taskList was last found to hold its tasks;
    // none before the first look.
    quint64 seenVersion = 0;
    bool versionSeen = false;
    DownloadItemTitle* header = nullptr;
    QList<DownloadItem*> rows;
    FillWidget* fillWidget;
};
