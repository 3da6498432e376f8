#pragma once

#include "engine/parser.h"

// The video service's parser. What the program uses of it is the address recogniser:
// whether a text names a video of the service, and the service's watch address for it.
class ParserYT : public Parser
{
public:
    ParserYT(const QUrl& page_url, const QString& body);

    // True when address (or, failing that, page) names a video or a user page of the
    // service; url then holds the canonical watch address, or for a user page
    // "http://<host>/user/<name>". A user page is the service's host, "/user/", a name of
    // letters, digits, "-" and "_", and nothing after it but a slash, a query or a
    // fragment. On false url holds the normalised address.
    static bool normaliseAddress(const QString& address, const QString& page, QUrl& url);
};
