#pragma once

// Sends the FFmpeg libraries' own messages of warning level and above to the program's
// log, one log line each, instead of to the terminal; quieter ones are dropped.
class FFmpegLog
{
public:
    // Takes over FFmpeg's messages for the rest of the process; any thread, any number of
    // times: only the first call does anything.
    static void install();

    // The longest part of one message kept in the log, in bytes.
    static constexpr int maxLineBytes = 8192;
};
