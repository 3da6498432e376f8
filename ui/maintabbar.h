#pragma once

#include <QMap>
#include <QStringList>
#include <QTabBar>

// The main window's tab bar. A tab whose text changes in turn (a count with moving dots)
// can be told the texts it takes: it is then as wide as the widest of them, so that it
// and the tabs after it keep their places while its text changes.
class MainTabBar : public QTabBar
{
    Q_OBJECT
public:
    explicit MainTabBar(QWidget* parent = nullptr);

    // The texts the tab at index takes in turn; none: the tab fits its text. True when
    // that changed what the tab had.
    bool setTurnTexts(int index, const QStringList& texts);

protected:
    QSize tabSizeHint(int index) const override;

private:
    QMap<int, QStringList> turnTexts;
};
