#include "App/StartupWarmup.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <string>

namespace {

std::string matched(FcConfig* config, const char* description) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(description));
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    std::string text = "no match";
    if (match) {
        FcChar8* file = nullptr;
        int hintStyle = -1;
        FcBool antialias = FcFalse;
        FcPatternGetString(match, FC_FILE, 0, &file);
        FcPatternGetInteger(match, FC_HINT_STYLE, 0, &hintStyle);
        FcPatternGetBool(match, FC_ANTIALIAS, 0, &antialias);
        text = std::string(file ? reinterpret_cast<const char*>(file) : "?") + " hintstyle " +
               std::to_string(hintStyle) + " antialias " + std::to_string(antialias);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return text;
}

// The read ahead builds the configuration itself, without the templates fontconfig's own start
// also parses: what Qt then matches must be what fontconfig's own configuration gives.
TEST(StartupWarmup, TheFontConfigurationReadAheadMatchesFontconfigsOwn) {
    {
        StartupWarmup warmup;
        warmup.begin();
        warmup.finish();
    }
    FcFontSet* fonts = FcConfigGetFonts(nullptr, FcSetSystem);
    ASSERT_NE(fonts, nullptr);
    EXPECT_GT(fonts->nfont, 0);

    FcConfig* own = FcInitLoadConfigAndFonts();
    ASSERT_NE(own, nullptr);
    for (const char* description : {"sans-serif", "serif", "monospace", "sans-serif:weight=500:pixelsize=9",
                                    "DejaVu Sans:bold", "sans-serif:lang=ja"})
        EXPECT_EQ(matched(nullptr, description), matched(own, description)) << description;
    FcConfigDestroy(own);
}

} // namespace
