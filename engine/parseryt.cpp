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

// The service's page of the user name.
QUrl userAddress(const QString& name)
{
    return QUrl("http://" + Hosts::videoHost() + "/user/" + name);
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
    // A user page of the service's own host: the name, then at most a slash, a query and
    // a fragment, which are dropped.
    QRegExp user("https?://(www\\.)*" + QRegExp::escape(Hosts::videoHost()) + "\\.*/user/" + idPattern
                 + "/?([?#].*)?");
    QRegExp fullWatch = hostPattern(QString("/watch\\?v=") + idPattern);

    const QString s = withScheme(address);
    url = QUrl(s);

    // True when pattern matches text; url becomes the watch address of the id in group.
    auto names = [&url](QRegExp& pattern, const QString& text, int group) {
        if (pattern.indexIn(text) < 0)
            return false;
        url = watchAddress(pattern.cap(group));
        return true;
    };

    if (names(shortWatch, s, 1) || names(embed, s, 2))
        return true;
    // Rebuilt from the name alone, as a video is from its id: the copied address may lead
    // on from there to another page of the host ("/user/x/../../admin").
    if (user.exactMatch(s)) {
        url = userAddress(user.cap(2));
        return true;
    }
    const QString decoded = QString::fromLatin1(url_decode_string(s.toLatin1().toStdString()).c_str());
    if (names(shortWatch, decoded, 1))
        return true;
    return names(embed, page, 2) || names(fullWatch, page, 2) || names(shortWatch, page, 1);
}
