#pragma once

#include <QString>

// The web sites the program talks to.
class Hosts
{
public:
    // The maker's site, "http://www.quillmoor.example", or the base address in the
    // environment variable QUILLMOOR_SITE_URL (such as http://127.0.0.1:8080).
    static QString siteBase();
    // siteBase() followed by path ("/customer/version.php").
    static QString siteUrl(const QString& path);
    // The host name of the video service whose addresses the clipboard watch recognises.
    static QString videoHost();
};
