#include "engine/ffmpeglog.h"

#include "engine/log.h"

#include <QByteArray>
#include <QString>

#include <cctype>
#include <chrono>
#include <cstdarg>
#include <map>
#include <mutex>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

namespace {

// What one thread has been told of its current line so far: FFmpeg may send a line in
// several pieces, and pieces of different threads must not mix.
struct PendingLine
{
    std::string text;
    // Whether FFmpeg's "[codec @ 0x...]" prefix belongs before the next piece.
    int printPrefix = 1;
    // The line grew past the limit and went out cut: the rest of it is dropped.
    bool cut = false;
};

thread_local PendingLine pending;

// The same message again within this time is not written again: a file that is probed
// over and over while it downloads would otherwise fill the log with one refusal.
constexpr std::chrono::seconds repeatQuiet(60);
constexpr size_t rememberedLines = 64;

// The line without the addresses FFmpeg names its objects by ("[h264 @ 0x55d0...]"),
// which differ from one opening of a file to the next.
std::string withoutAddresses(const std::string& text)
{
    std::string key;
    key.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 4, "@ 0x") == 0) {
            key += "@ ";
            i += 4;
            while (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])))
                ++i;
            --i;
            continue;
        }
        key += text[i];
    }
    return key;
}

// Whether this line went out a short while ago; notes it as going out now if not.
bool saidLately(const std::string& text)
{
    static std::mutex mutex;
    static std::map<std::string, std::chrono::steady_clock::time_point> lately;
    const auto now = std::chrono::steady_clock::now();
    const std::string key = withoutAddresses(text);
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = lately.find(key);
    if (found != lately.end() && now - found->second < repeatQuiet)
        return true;
    if (lately.size() >= rememberedLines)
        lately.clear();
    lately[key] = now;
    return false;
}

// Writes text as one log line of at most the limit; control characters (a file's
// metadata may hold any) become "?", so that the line stays one line.
void writeLine(const std::string& text)
{
    QByteArray line = QByteArray::fromStdString(text.substr(0, size_t(FFmpegLog::maxLineBytes)));
    while (line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty() || saidLately(line.toStdString()))
        return;
    for (char& c : line) {
        if (uchar(c) < 0x20 && c != '\t')
            c = '?';
    }
    Log() << "FFmpeg:" << QString::fromUtf8(line);
}

// Appends one message to this thread's line as FFmpeg formats it.
void append(void* context, int level, const char* format, va_list args)
{
    char small[512];
    va_list again;
    va_copy(again, args);
    const int prefix = pending.printPrefix;
    const int needed = av_log_format_line2(context, level, format, args, small, sizeof small, &pending.printPrefix);
    if (needed >= int(sizeof small)) {
        // Too long for the buffer on the stack: once more into one that fits.
        std::string large(size_t(needed) + 1, '\0');
        int prefixAgain = prefix;
        av_log_format_line2(context, level, format, again, &large[0], int(large.size()), &prefixAgain);
        large.resize(size_t(needed));
        pending.text += large;
    } else if (needed > 0) {
        pending.text += small;
    }
    va_end(again);
}

void takeMessage(void* context, int level, const char* format, va_list args)
{
    level &= 0xff;
    if (level > AV_LOG_WARNING || level > av_log_get_level())
        return;
    append(context, level, format, args);

    // Every whole line goes out; one that grows past the limit without ending goes out
    // cut, and the rest of it is dropped.
    for (size_t end; (end = pending.text.find('\n')) != std::string::npos;) {
        if (!pending.cut)
            writeLine(pending.text.substr(0, end));
        pending.cut = false;
        pending.text.erase(0, end + 1);
    }
    if (pending.text.size() >= size_t(FFmpegLog::maxLineBytes)) {
        if (!pending.cut)
            writeLine(pending.text);
        pending.cut = true;
        pending.text.clear();
    }
}

} // namespace

void FFmpegLog::install()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(&takeMessage); });
}
