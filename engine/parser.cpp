#include "engine/parser.h"

#include "engine/curlthreadfile.h"
#include "engine/mediaprobe.h"
#include "engine/mp4indexfetch.h"
#include "engine/texthelpers.h"

#include <QRegExp>
#include <QThread>

#include <algorithm>

Parser::Parser(const QUrl& page_url, const QString& body, QObject* parent)
    : QObject(parent), page_url(page_url), body(body)
{
}

Parser::ParseResult Parser::parse()
{
    return Success;
}

QString Parser::withScheme(const QString& text)
{
    // Schemes are told apart whatever their letters' case.
    QString s = text.trimmed();
    s.replace("http://http://", "http://", Qt::CaseInsensitive);
    if (!s.contains("http://", Qt::CaseInsensitive) && !s.startsWith("https://", Qt::CaseInsensitive))
        s.prepend("http://");
    return s;
}

QString Parser::pageTitle()
{
    const QString untitled = QStringLiteral("Unitiled");
    // The text up to the next tag: an empty element is no title, and not the tag behind it.
    QRegExp pattern("<title>([^<]*)<");
    if (pattern.indexIn(body, 0) < 0)
        return untitled;
    QString text = pattern.cap(1);
    text.replace("\n", " ");
    text.replace("\r", " ");
    for (int i = 0; i < 4; ++i)
        text.replace("  ", " ");
    text = text.trimmed();
    const QString title = html_unescape(text);
    return title.trimmed().isEmpty() ? untitled : title;
}

namespace {

// One probe download of the parse and where it stands.
struct ProbeDownload
{
    QSharedPointer<CurlThreadFile> thread;
    // The file's index when it lies behind its media data: fetched apart, so that the
    // probe need not wait for the whole file.
    QSharedPointer<Mp4IndexFetch> index;
    QUrl url;
};

} // namespace

bool Parser::probeFormats(const QList<QUrl>& media)
{
    QList<ProbeDownload> active;
    int next = 0;
    for (;;) {
        // Keep up to maxParallel downloads going, in the order of the addresses.
        while (active.size() < maxParallel && next < media.size() && !stopRequested()) {
            ProbeDownload d;
            d.url = media.at(next++);
            d.thread.reset(new CurlThreadFile(nullptr));
            d.thread->setOutputFile(QString(), 6, true);
            d.thread->loader.url = d.url;
            d.thread->loader.referer = referer;
            d.thread->loader.cookie = cookie;
            d.thread->loader.timeout_s = 15;
            // A server without ranges sends the whole file to every transfer: once one
            // has brought a part of it, none begins it again, as it would get no further
            // in the same time.
            d.thread->loader.skip_ignored_ranges = true;
            d.thread->start(QThread::NormalPriority);
            d.index.reset(new Mp4IndexFetch(d.url, referer, cookie));
            active.append(d);
        }
        if (active.isEmpty())
            break;

        // One pass: probe every file that has not given a format yet; a download whose
        // thread had ended before its probe is done with.
        for (int i = 0; i < active.size();) {
            CurlThreadFile* download = active.at(i).thread.data();
            const bool running = download->isRunning();
            const QString path = download->filePath();
            if (!download->stop && !path.isEmpty()) {
                Mp4IndexFetch* index = active.at(i).index.data();
                index->look(path, download->total_size);
                MediaProbe probe(path);
                probe.index = index->index();
                if (probe.probe(!running)) {
                    download->stop = true;
                    FormatInfo format;
                    format.title = title;
                    format.url = active.at(i).url;
                    format.duration = probe.duration;
                    format.width = probe.width;
                    format.height = probe.height;
                    format.sample_rate = probe.sample_rate;
                    format.bit_rate = probe.bit_rate;
                    format.channels = probe.channels;
                    format.referer = referer;
                    format.cookie = cookie;
                    format.page = address;
                    if (!formats.contains(format))
                        formats.append(format);
                }
            }
            if (!running)
                active.removeAt(i);  // its file goes with it
            else
                ++i;
        }

        if (stopRequested()) {
            for (const ProbeDownload& d : active)
                d.thread->stop = true;
            active.clear();  // each destructor ends its transfer and waits for it
            break;
        }
        if (!active.isEmpty())
            QThread::msleep(100);
    }

    if (formats.isEmpty())
        return false;
    std::stable_sort(formats.begin(), formats.end());
    return true;
}

FormatInfo Parser::findFormat(const FormatInfo& wanted) const
{
    for (const FormatInfo& format : formats) {
        if (format == wanted)
            return format;
    }
    if (!formats.isEmpty())
        return formats.first();
    return wanted;
}
