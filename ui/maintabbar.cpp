/*
 * Keeps a list of alternate texts for each tab and widens that tab's size hint by however much its
 * widest alternate exceeds its current text.
 */
#include "ui/maintabbar.h"

MainTabBar::MainTabBar(QWidget* parent)
    : QTabBar(parent)
{
}

bool MainTabBar::setTurnTexts(int index, const QStringList& texts)
{
    // value() gives an empty list for an absent index, so clearing a tab that had no texts reports
    // no change.
    if (turnTexts.value(index) == texts)
        return false;
    if (texts.isEmpty())
        turnTexts.remove(index);
    else
        turnTexts.insert(index, texts);
    return true;
}

QSize MainTabBar::tabSizeHint(int index) const
{
    QSize hint = QTabBar::tabSizeHint(index);
    const auto found = turnTexts.constFind(index);
    if (found == turnTexts.constEnd())
        return hint;
    const QFontMetrics metrics = fontMetrics();
    int widest = 0;
    for (const QString& text : *found)
        widest = qMax(widest, metrics.size(Qt::TextShowMnemonic, text).width());
    const int own = metrics.size(Qt::TextShowMnemonic, tabText(index)).width();
    if (widest > own)
        hint.rwidth() += widest - own;
    return hint;
}
