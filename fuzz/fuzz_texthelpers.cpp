// Percent-decoding and entity decoding on arbitrary text.
#include "engine/texthelpers.h"
#include "fuzz/fuzzenvironment.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzEnvironment::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    // Decoding never lengthens the text, and the result ends at its first NUL.
    const std::string decoded = url_decode_string(bytes);
    FuzzEnvironment::expect(decoded.size() <= strlen(bytes.c_str()), "a decoded text no longer than its source");
    FuzzEnvironment::expect(decoded.find('\0') == std::string::npos, "no NUL inside a decoded text");

    // Every entity is longer than the character it stands for; the text is changed in place.
    QString text = QString::fromUtf8(bytes.data(), int(bytes.size()));
    const int before = text.size();
    const QString copy = html_unescape(text);
    FuzzEnvironment::expect(copy == text, "the returned text is the one changed in place");
    FuzzEnvironment::expect(text.size() <= before, "an unescaped text no longer than its source");
    return 0;
}
