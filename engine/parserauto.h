#pragma once

#include "engine/parser.h"

// The page parser for any web page: collects the addresses the page (and its
// percent-decoded forms) holds, keeps those whose server answers with an audio or video
// type, and probes the start of each.
class ParserAuto : public Parser
{
public:
    ParserAuto(const QUrl& page_url, const QString& body);

    ParseResult parse() override;

    // The candidate addresses of the page, without duplicates, in order of discovery. Its
    // cost grows with the page's length; a longer page than maxScannedLength is scanned up
    // to there. Ends early, with what it found so far, when the stop flag is raised.
    QList<QUrl> scanLinks();
    // Characters of a page that the link scan looks at.
    static const int maxScannedLength = 4 * 1024 * 1024;
    // The test a found address must pass to become a candidate.
    static bool isCandidateUrl(const QString& text);
    // The candidates whose headers name an audio or video type, in candidate order.
    QList<QUrl> filterMediaUrls(const QList<QUrl>& candidates);
};
