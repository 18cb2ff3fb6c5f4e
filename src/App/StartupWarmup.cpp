#include "App/StartupWarmup.h"

#include <QtConcurrent/QtConcurrentRun>
#include <fontconfig/fontconfig.h>

namespace {

// FcInit, which Qt's font database calls first, also parses every template in fontconfig's
// conf.avail directory, only to describe them to configuration tools: about 40 files and 2.5 ms
// of every start. This is FcInit without that; once a configuration is current, Qt's FcInit
// returns at once.
void loadFontConfiguration() {
    FcConfig* config = FcConfigCreate();
    bool loaded = config && FcConfigParseAndLoad(config, nullptr, FcTrue);
    if (loaded) {
        // Without a cache directory FcInit adds its defaults (and warns): leave that case to it.
        FcStrList* cacheDirectories = FcConfigGetCacheDirs(config);
        loaded = cacheDirectories && FcStrListNext(cacheDirectories) != nullptr;
        if (cacheDirectories)
            FcStrListDone(cacheDirectories);
    }
    loaded = loaded && FcConfigBuildFonts(config) && FcConfigSetCurrent(config);
    if (config)
        FcConfigDestroy(config); // the current configuration holds a reference of its own
    if (!loaded)
        FcInit();
}

} // namespace

void StartupWarmup::begin() {
    if (!m_fonts.isValid())
        m_fonts = QtConcurrent::run(loadFontConfiguration);
}

void StartupWarmup::finish() {
    if (m_fonts.isValid())
        m_fonts.waitForFinished();
}
