#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

// The MD5 message digest (RFC 1321).
class MD5
{
public:
    typedef std::size_t size_type;

    MD5();
    explicit MD5(const std::string& text);

    void update(const unsigned char* data, size_type length);
    void update(const char* data, size_type length);
    MD5& finalize();
    // 32 lower-case hex digits; empty until finalize() has run.
    std::string hexdigest() const;

private:
    void transform(const std::uint8_t block[64]);

    bool finalized = false;
    std::uint8_t buffer[64];   // bytes that did not fill a block yet
    std::uint64_t count = 0;   // bytes fed so far
    std::uint32_t state[4];
    std::uint8_t digest[16];
};

std::ostream& operator<<(std::ostream& out, MD5 md5);

// The digest of text as 32 lower-case hex digits.
std::string md5(const std::string& text);
