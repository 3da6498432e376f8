#pragma once

#include <QString>
#include <QUrl>

class CurlLoader;
class QDataStream;

// One downloadable media format found on a page: where it is, what a probe of its first
// bytes said about it, and what every later request for it must send. A plain value.
class FormatInfo
{
public:
    FormatInfo();

    // Same picture size and audio layout: duration, address and the strings don't count.
    bool operator==(const FormatInfo& other) const;
    bool operator!=(const FormatInfo& other) const;
    // Narrower picture first; nothing but the width takes part.
    bool operator<(const FormatInfo& other) const;

    // Points a loader at this media (address, referer, cookie) and touches nothing else.
    void applyTo(CurlLoader& loader) const;
    // The duration as minutes and seconds, e.g. "1:05"; a negative duration reads "0:00".
    QString durationText() const;

    // Opens and closes every stored record.
    static constexpr qint32 magic = qint32(0xEB2730D1);

    QString title;
    QUrl url;
    qint32 duration = 0;
    qint32 width = 0;
    qint32 height = 0;
    qint32 sample_rate = 0;
    qint32 bit_rate = 0;
    qint32 channels = 0;
    QString referer;
    QString cookie;
    QString page;
};

// The stored record; the caller pins the stream's version and byte order.
QDataStream& operator<<(QDataStream& out, const FormatInfo& format);
// Reads one record into format; true when its two magics are equal and not 0. The
// fields keep what was read either way; at the end of the data the result is false.
bool operator>>(QDataStream& in, FormatInfo& format);
