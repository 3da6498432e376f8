// The settings file: config.cfg with arbitrary bytes, loaded as at start-up.
#include "engine/config.h"
#include "engine/curlloader.h"
#include "fuzz/fuzzenvironment.h"

namespace {

bool sameValues(const Config& a, const QString& dir, qint32 quality, const QString& language, const bool (&flags)[4])
{
    return a.download_dir == dir && a.mp3_quality == quality && a.language == language
        && a.close_ignore == flags[0] && a.remove_ignore == flags[1] && a.tray_ignore == flags[2]
        && a.auto_find_ignore == flags[3];
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzEnvironment::setUp();
    CurlLoader::globalInit();
    // Made once (its first-run and version requests go to a closed port); each input is
    // then loaded into it as start-up loads the file.
    Config::create();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Config* config = Config::instance();
    FuzzEnvironment::dropLog();
    FuzzEnvironment::writeFile(config->filePath(), data, size);
    config->load();

    FuzzEnvironment::expect(Config::isKnownQuality(config->mp3_quality), "a known quality");
    FuzzEnvironment::expect(!config->download_dir.isEmpty(), "a download folder");
    FuzzEnvironment::expect(!config->language.isEmpty(), "a language");

    // What was loaded is saved and loads back the same.
    const QString dir = config->download_dir;
    const qint32 quality = config->mp3_quality;
    const QString language = config->language;
    const bool flags[4] = {config->close_ignore, config->remove_ignore, config->tray_ignore, config->auto_find_ignore};
    config->save();
    config->load();
    FuzzEnvironment::expect(sameValues(*config, dir, quality, language, flags), "the saved settings load back the same");
    return 0;
}
