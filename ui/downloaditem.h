#pragma once

#include <QIcon>
#include <QSharedPointer>
#include <QWidget>

class Task;
class Ui_DownloadItem;

// One row of the download list: the task's number in the list, title, target file,
// quality and state or progress, with the buttons play, open folder (or reload, for a
// failed task) and remove. It polls nothing: the list calls updateState() when it
// refreshes, and builds new rows when the tasks change.
//
// The remove and folder buttons refresh the list, which may destroy this row inside
// the button's own handler; the handlers touch nothing of the row after that.
class DownloadItem : public QWidget
{
    Q_OBJECT
public:
    explicit DownloadItem(QWidget* parent = nullptr);
    ~DownloadItem() override;

    // Shows task: title, target file and quality are set here once, then updateState().
    void setTask(const QSharedPointer<Task>& task);
    // The 1-based position in the list; odd and even rows differ in shade.
    void setIndex(int number);
    // Buttons and state text from the task's current state.
    void updateState();

protected:
    // Shortens the title and the path again when their labels change width.
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void on_btn_close_clicked();
    void on_btn_folder_clicked();
    void on_btn_play_clicked();

private:
    // The title (cut at its end) and the path (cut in its middle) as their labels have
    // room for them; the tool tips hold them whole.
    void showTitleAndPath();

    Ui_DownloadItem* ui;
    QSharedPointer<Task> task;
    QIcon iconPlay;
    QIcon iconFolder;
    QIcon iconReload;
    QString title;
    QString path;
    // The title's and the path's labels have been given their width.
    bool labelsPlaced = false;
    // What updateState() last showed: the task's state and, while it downloads, its
    // progress; -1 before the first.
    int shownState = -1;
    int shownProgress = -1;
};
