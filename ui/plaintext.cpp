#include "ui/plaintext.h"

QString PlainText::toolTip(const QString& text)
{
    // A tool tip that looks like markup is shown as markup: escaped rich text is not.
    // Kept on its lines, not wrapped at every other word as a rich tool tip would be.
    return text.isEmpty() ? QString() : "<p style=\"white-space:pre\">" + text.toHtmlEscaped() + "</p>";
}
