/*
 * Implements FormatInfo's comparisons, its hand-off to a CurlLoader, its duration text and its
 * stored record. Equality looks only at the picture and audio numbers, and ordering looks only at
 * the width. The record is written between two copies of magic and read back in the same field
 * order. Reading reports whether both magics came back equal and not zero.
 */
#include "engine/formatinfo.h"

#include "engine/curlloader.h"

#include <QDataStream>

FormatInfo::FormatInfo() : title(QLatin1String(""))
{
}

bool FormatInfo::operator==(const FormatInfo& other) const
{
    return width == other.width && height == other.height && channels == other.channels
        && sample_rate == other.sample_rate && bit_rate == other.bit_rate;
}

bool FormatInfo::operator!=(const FormatInfo& other) const
{
    return !(*this == other);
}

bool FormatInfo::operator<(const FormatInfo& other) const
{
    return width < other.width;
}

void FormatInfo::applyTo(CurlLoader& loader) const
{
    loader.url = url;
    loader.referer = referer;
    loader.cookie = cookie;
}

QString FormatInfo::durationText() const
{
    if (duration < 0)
        return QStringLiteral("0:00");
    // For example, 65 seconds gives 65/60 = 1 and 65%60 = 5, and 5 is at most 9, so the result is
    // "1:05".
    const qint32 minutes = duration / 60;
    const qint32 seconds = duration % 60;
    return QString::number(minutes) + (seconds <= 9 ? ":0" : ":") + QString::number(seconds);
}

QDataStream& operator<<(QDataStream& out, const FormatInfo& format)
{
    // An empty address is stored as a null byte array; any other in its encoded form, so
    // escapes and non-ASCII characters come back unchanged.
    const QByteArray address = format.url.isEmpty() ? QByteArray() : format.url.toEncoded();
    // The reader takes these fields in exactly this order, so the two must change together.
    out << FormatInfo::magic << format.title << format.duration << format.width << format.height
        << format.bit_rate << format.sample_rate << format.channels << address << format.referer
        << format.page << format.cookie << FormatInfo::magic;
    return out;
}

bool operator>>(QDataStream& in, FormatInfo& format)
{
    qint32 first = 0;
    qint32 last = 0;
    QByteArray address;
    in >> first >> format.title >> format.duration >> format.width >> format.height >> format.bit_rate
       >> format.sample_rate >> format.channels >> address >> format.referer >> format.page
       >> format.cookie >> last;
    // A null or empty stored address becomes an empty QUrl again.
    format.url = address.isEmpty() ? QUrl() : QUrl::fromEncoded(address);
    // When the data runs out, the reads leave both values at 0, so the result is false.
    return first == last && first != 0;
}
