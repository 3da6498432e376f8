/*
 * Wraps QCryptographicHash's MD5. Bytes are added until finalize() stores the hex digest and drops
 * the hash. After that, updates are ignored and hexdigest() keeps returning the same digest.
 */
#include "engine/md5.h"

#include <QByteArray>

#include <algorithm>
#include <climits>
#include <ostream>

MD5::MD5() : hash(new QCryptographicHash(QCryptographicHash::Md5))
{
}

MD5::MD5(const std::string& text) : MD5()
{
    update(text.data(), text.size());
    finalize();
}

void MD5::update(const unsigned char* data, size_type length)
{
    update(reinterpret_cast<const char*>(data), length);
}

void MD5::update(const char* data, size_type length)
{
    if (!hash)
        return;
    // QCryptographicHash takes an int length: larger inputs go in parts.
    while (length > 0) {
        // For example, 3221225472 bytes go in as 2147483647 bytes and then 1073741825 bytes.
        const size_type part = std::min<size_type>(length, INT_MAX);
        hash->addData(data, int(part));
        data += part;
        length -= part;
    }
}

MD5& MD5::finalize()
{
    if (hash) {
        // toHex gives lower-case digits, and resetting the hash marks the object as finalised.
        digest = hash->result().toHex().toStdString();
        hash.reset();
    }
    return *this;
}

std::string MD5::hexdigest() const
{
    return digest;
}

std::ostream& operator<<(std::ostream& out, const MD5& md5)
{
    return out << md5.hexdigest();
}

std::string md5(const std::string& text)
{
    return MD5(text).hexdigest();
}
