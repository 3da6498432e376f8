/*
 * Builds the site's addresses from an environment override or a fixed default, and names the video
 * host.
 */
#include "engine/hosts.h"

QString Hosts::siteBase()
{
    QString base = qEnvironmentVariable("QUILLMOOR_SITE_URL");
    if (base.isEmpty())
        base = QStringLiteral("http://www.quillmoor.example");
    // Dropping trailing slashes keeps a path starting with "/" from being doubled.
    while (base.endsWith('/'))
        base.chop(1);
    return base;
}

QString Hosts::siteUrl(const QString& path)
{
    return siteBase() + path;
}

QString Hosts::videoHost()
{
    return QStringLiteral("videos.example");
}
