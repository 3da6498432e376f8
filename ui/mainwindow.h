#pragma once

#include <QMainWindow>

// The program's one top-level window.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The window, or null before its construction and after its destruction.
    static MainWindow* instance();

    // Sets again the texts its form does not own; with rebuildDownloads, first rebuilds
    // the download list in the current language.
    void retranslate(bool rebuildDownloads);
    // Brings the download list up to date at once, whichever page is shown.
    void refreshDownloads();
};
