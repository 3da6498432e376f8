/*
 * Decodes percent-encoded text into a caller's buffer or a std::string, and replaces a few HTML
 * entities in a QString in place. url_decode_string counts the input's "%" signs to size a buffer,
 * then hands that buffer to url_decode.
 */
#include "engine/texthelpers.h"

#include <cstring>
#include <vector>

namespace {

int hexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

int url_decode(const char* src, char* dst)
{
    char* out = dst;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(src);
    while (*p) {
        if (*p == '+') {
            *out++ = ' ';
            ++p;
        } else if (*p == '%') {
            // p[1] is NUL at the very end, so p[2] is only read when p[1] is a digit.
            const int hi = hexValue(p[1]);
            // For example, "%41" gives hi 4 and lo 1, so the byte 4 * 16 + 1 = 65 ('A'). "%4" at
            // the end gives lo -1 from the NUL: '?' is written and the '4' is copied next.
            const int lo = hi >= 0 ? hexValue(p[2]) : -1;
            if (hi >= 0 && lo >= 0) {
                *out++ = static_cast<char>(hi * 16 + lo);
                p += 3;
            } else {
                *out++ = '?';
                ++p;
            }
        } else {
            *out++ = static_cast<char>(*p++);
        }
    }
    *out = '\0';
    return static_cast<int>(out - dst);
}

std::string url_decode_string(const std::string& text)
{
    std::size_t percents = 0;
    for (char c : text)
        percents += (c == '%');
    // Each input byte decodes to at most one byte, so this size always leaves room for the result
    // and its NUL.
    const std::size_t size = text.size() + 2 * percents + 10;

    char stackBuffer[64];
    std::vector<char> heapBuffer;
    char* buffer = stackBuffer;
    // Inputs up to a few dozen bytes decode on the stack; longer ones get a heap buffer.
    if (size > sizeof(stackBuffer)) {
        heapBuffer.resize(size);
        buffer = heapBuffer.data();
    }
    url_decode(text.c_str(), buffer);
    return std::string(buffer);
}

QString html_unescape(QString& text)
{
    text.replace("&quot;", "\"");
    text.replace("&#39;", "'");
    text.replace("&amp;", "&");
    text.replace("&gt;", ">");
    text.replace("&lt;", "<");
    // This runs after "&#39;", which is replaced with its semicolon; only the form written without
    // a semicolon remains here.
    text.replace("&#39", "'");
    return text;
}
