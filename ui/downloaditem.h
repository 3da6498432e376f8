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

private slots:
    void on_btn_close_clicked();
    void on_btn_folder_clicked();
    void on_btn_play_clicked();

private:
    Ui_DownloadItem* ui;
    QSharedPointer<Task> task;
    QIcon iconPlay;
    QIcon iconFolder;
    QIcon iconReload;
};
