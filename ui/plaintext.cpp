#include "ui/plaintext.h"

#include <QLabel>

QString PlainText::toolTip(const QString& text)
{
    // A tool tip that looks like markup is shown as markup: escaped rich text is not.
    // Kept on its lines, not wrapped at every other word as a rich tool tip would be.
    return text.isEmpty() ? QString() : "<p style=\"white-space:pre\">" + text.toHtmlEscaped() + "</p>";
}

QString PlainText::elided(const QLabel* label, const QString& text, Qt::TextElideMode mode)
{
    return label->fontMetrics().elidedText(text, mode, label->contentsRect().width());
}
