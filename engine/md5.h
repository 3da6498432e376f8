#pragma once

#include <QCryptographicHash>

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>

// The MD5 message digest (RFC 1321).
class MD5
{
public:
    typedef std::size_t size_type;

    MD5();
    explicit MD5(const std::string& text);

    // Feed bytes, any number of times; ignored once finalised.
    void update(const unsigned char* data, size_type length);
    void update(const char* data, size_type length);
    // Completes the digest; later calls change nothing.
    MD5& finalize();
    // 32 lower-case hex digits; empty until finalize() has run.
    std::string hexdigest() const;

private:
    // Null once finalised.
    std::unique_ptr<QCryptographicHash> hash;
    std::string digest;
};

std::ostream& operator<<(std::ostream& out, const MD5& md5);

// The digest of text as 32 lower-case hex digits.
std::string md5(const std::string& text);
