#include "engine/ffmpeglog.h"

#include "engine/log.h"

#include <QByteArray>
#include <QString>

#include <cstdarg>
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

// Writes text as one log line of at most the limit; control characters (a file's
// metadata may hold any) become "?", so that the line stays one line.
void writeLine(const std::string& text)
{
    QByteArray line = QByteArray::fromStdString(text.substr(0, size_t(FFmpegLog::maxLineBytes)));
    while (line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty())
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
