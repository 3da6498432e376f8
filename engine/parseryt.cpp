#include "engine/parseryt.h"

#include "engine/hosts.h"
#include "engine/texthelpers.h"

#include <QRegExp>

namespace {

const char* const idPattern = "([0-9A-Za-z\\-_]+)";

QUrl watchAddress(const QString& id)
{
    return QUrl("http://www." + Hosts::videoHost() + "/watch?v=" + id.trimmed());
}

// "http://(www\.)*<host><tail>", the host written as plain text (its dots match any
// character). Secure addresses are recognised as well.
QRegExp hostPattern(const QString& tail)
{
    return QRegExp("https?://(www\\.)*" + Hosts::videoHost() + tail);
}

} // namespace

ParserYT::ParserYT(const QUrl& page_url, const QString& body) : Parser(page_url, body, nullptr)
{
}

bool ParserYT::normaliseAddress(const QString& address, const QString& page, QUrl& url)
{
    QRegExp shortWatch(QString("watch\\?v=") + idPattern);
    QRegExp embed = hostPattern(QString("\\.*/v/") + idPattern);
    QRegExp user = hostPattern(QString("\\.*/user/") + idPattern);
    QRegExp fullWatch = hostPattern(QString("/watch\\?v=") + idPattern);

    QString s = address.trimmed();
    s.replace("http://http://", "http://");
    if (!s.contains("http://") && !s.startsWith("https://", Qt::CaseInsensitive))
        s.prepend("http://");
    url = QUrl(s);

    if (shortWatch.indexIn(s) >= 0) {
        url = watchAddress(shortWatch.cap(1));
        return true;
    }
    if (embed.indexIn(s) >= 0) {
        url = watchAddress(embed.cap(2));
        return true;
    }
    if (user.indexIn(s) == 0)
        return true;

    const QString decoded = QString::fromLatin1(url_decode_string(s.toLatin1().toStdString()).c_str());
    if (shortWatch.indexIn(decoded) >= 0) {
        url = watchAddress(shortWatch.cap(1));
        return true;
    }

    if (embed.indexIn(page) >= 0) {
        url = watchAddress(embed.cap(2));
        return true;
    }
    if (fullWatch.indexIn(page) >= 0) {
        url = watchAddress(fullWatch.cap(2));
        return true;
    }
    if (shortWatch.indexIn(page) >= 0) {
        url = watchAddress(shortWatch.cap(1));
        return true;
    }
    return false;
}
