#pragma once

#include <QByteArray>
#include <QString>

// Web pages for the local servers, as the program meets them on the web.
class TestPages
{
public:
    // A page titled title (HTML as it stands: "&amp;" for "&") whose body holds one video
    // at mediaUrl.
    static QByteArray withVideo(const QString& title, const QString& mediaUrl)
    {
        return ("<html><head><title>" + title + "</title></head><body>\n<video src=\"" + mediaUrl
                + "\"></video>\n</body></html>\n")
            .toUtf8();
    }
};
