#pragma once

#include <QString>

// Text from web pages, files and users, shown as it is: never taken for markup.
class PlainText
{
public:
    // A tool tip that shows text literally, line breaks kept; none for an empty text.
    static QString toolTip(const QString& text);
};
