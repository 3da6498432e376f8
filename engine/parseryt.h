#pragma once

#include "engine/parser.h"

// The video service's parser. What the program uses of it is the address recogniser:
// whether a text names a video of the service, and the service's watch address for it.
class ParserYT : public Parser
{
public:
    ParserYT(const QUrl& page_url, const QString& body);

    // True when address (or, failing that, page) names a video or a user page of the
    // service; url then holds the canonical watch address (for a user page, the address
    // itself). On false url holds the normalised address.
    static bool normaliseAddress(const QString& address, const QString& page, QUrl& url);
};
