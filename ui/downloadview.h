#pragma once

#include <QWidget>

// The task list of the downloads page: a header, one row per task, a footer.
class DownloadView : public QWidget
{
    Q_OBJECT
public:
    explicit DownloadView(QWidget* parent = nullptr);
    ~DownloadView() override;

    // Brings the rows in line with the task manager's list.
    void refresh();
    // Recreates every row (after a language change).
    void rebuild();
};
