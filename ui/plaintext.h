#pragma once

#include <QString>

class QLabel;

// Text from web pages, files and users, shown as it is: never taken for markup.
class PlainText
{
public:
    // A tool tip that shows text literally, line breaks kept; none for an empty text.
    static QString toolTip(const QString& text);
    // As much of text as label has room for, shortened with an ellipsis where mode says.
    static QString elided(const QLabel* label, const QString& text, Qt::TextElideMode mode);
};
