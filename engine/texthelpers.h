#pragma once

#include <QString>

#include <string>

// Percent-decoding: "+" becomes a blank, "%" and two hex digits the byte they name, a
// malformed "%" a "?". Writes a NUL after the result into dst (which must hold at least
// strlen(src) + 1 bytes) and returns the number of bytes before it.
int url_decode(const char* src, char* dst);

// The same on a byte string; the result ends at the first decoded NUL byte.
std::string url_decode_string(const std::string& text);

// Replaces the few HTML entities page titles carry (&quot; &#39; &amp; &gt; &lt; &#39),
// in that order, in text itself; returns a copy of the result.
QString html_unescape(QString& text);
