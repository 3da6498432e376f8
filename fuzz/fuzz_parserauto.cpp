// The generic page parser's link scan and page title on arbitrary page text (nothing is
// fetched: only the scan of the body and the title run).
#include "engine/parserauto.h"
#include "fuzz/fuzzenvironment.h"

#include <QSet>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzEnvironment::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A page body as the loader hands it on: UTF-8 up to the first NUL.
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    ParserAuto parser(QUrl("http://videos.example/watch"), QString::fromUtf8(bytes.constData()));

    const QList<QUrl> links = parser.scanLinks();
    QSet<QUrl> seen;
    for (const QUrl& link : links) {
        FuzzEnvironment::expect(link.isValid() && (link.scheme() == "http" || link.scheme() == "https"),
                                "every link found is a valid web address");
        FuzzEnvironment::expect(!seen.contains(link), "no link found twice");
        seen.insert(link);
    }

    const QString title = parser.pageTitle();
    FuzzEnvironment::expect(!title.contains('\n') && !title.contains('\r'), "a title on one line");
    return 0;
}
