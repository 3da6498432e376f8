// Stored format records: one record read from arbitrary bytes, then written and read back.
#include "engine/formatinfo.h"
#include "fuzz/fuzzenvironment.h"

#include <QDataStream>

namespace {

QByteArray stored(const FormatInfo& format)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_6);
    out << format;
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzEnvironment::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_4_6);
    FormatInfo read;
    in >> read;

    // Whatever was read, good or not, is stored and comes back as the same record.
    const QByteArray first = stored(read);
    QDataStream again(first);
    again.setVersion(QDataStream::Qt_4_6);
    FormatInfo back;
    FuzzEnvironment::expect(bool(again >> back), "a written record reads back as good");
    FuzzEnvironment::expect(again.atEnd(), "a written record reads back whole");
    FuzzEnvironment::expect(stored(back) == first, "a record written again gives the same bytes");
    return 0;
}
