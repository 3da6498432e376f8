#pragma once

#include "engine/formatinfo.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QUrl>

#include <atomic>

// What one parse knows about its page: the title, the formats found, and the referer,
// cookie and address that every request of the parse (and later of its formats) sends.
class Parser : public QObject
{
    Q_OBJECT
public:
    enum ParseResult {
        Success = 0,          // at least one format was found
        NothingFound = 1,     // the page gave nothing usable (or failed other than by connection)
        ConnectionError = 2,  // the page could not be reached
    };

    Parser(const QUrl& page_url, const QString& body, QObject* parent = nullptr);

    virtual ParseResult parse();

    // The page title: the text of the title element, blanks folded, entities decoded;
    // "Unitiled" when the page has none or an empty one.
    QString pageTitle();
    // Downloads the start of each media address until its file probes, and appends one
    // format per distinct probe result; sorts the formats by width. True when any.
    bool probeFormats(const QList<QUrl>& media);
    // The format of this parse that equals wanted (else the narrowest; else wanted).
    FormatInfo findFormat(const FormatInfo& wanted) const;

    // text trimmed, every "http://http://" reduced to "http://", and "http://" put in
    // front when the text holds no "http://" and does not start with "https://" (schemes
    // in any case).
    static QString withScheme(const QString& text);

    // A flag of the caller's that ends the parse early when set; it must outlive parse().
    void setStopFlag(const std::atomic<bool>* flag) { stopFlag = flag; }
    bool stopRequested() const { return stopFlag && stopFlag->load(); }

    // How many content checks and probe downloads run at once.
    static const int maxParallel = 8;

    QString title;
    QList<FormatInfo> formats;
    QUrl page_url;
    QString body;
    QString referer;
    QString cookie;
    QString address;

private:
    const std::atomic<bool>* stopFlag = nullptr;
};

typedef QSharedPointer<Parser> SmartParser;
