#include "Platform/Core/Url.h"
#include "Support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// A URL read from outside text, written out and read again (the cache file, the account list)
// must be the same value, or a reloaded deployment differs from the one just fetched.
TEST(Url, WrittenFormReadsBackEqual) {
    for (const char* text : {"https://github.com/a/b", "https://github.com/a/b/actions/runs/1#step:3:1",
                             "https://github.com/a#b#c", "https://##a", "https://x/%7e/%c3%bc?q=%20+b",
                             "https://bücher.example/", "HTTPS://X.COM:0443/"}) {
        const auto url = Url::parse(QString::fromUtf8(text));
        ASSERT_TRUE(url.has_value()) << text;
        const QString written = Url::absoluteString(*url);
        const auto again = Url::parse(written);
        ASSERT_TRUE(again.has_value()) << text;
        EXPECT_EQ(*again, *url) << text << " → " << written.toStdString();
        EXPECT_EQ(Url::absoluteString(*again), written) << text;
    }
}

// Found by fuzzing: Qt wraps a port past 65535 (":8000…0" reads as port 0), so the quick
// written-form check must not vouch for such text, or the URL kept differs from its text.
TEST(Url, TheWrittenFormCheckVouchesOnlyForTextWrittenBackUnchanged) {
    const QString huge = QStringLiteral("s://ghq:8") + QString(80, u'0');
    for (const QString& text :
         {huge, QStringLiteral("https://x.com:65536/"), QStringLiteral("https://x.com:65535/")}) {
        const auto url = Url::parse(text);
        if (url && Url::writtenFormOriginLength(text) >= 0) {
            EXPECT_EQ(Url::absoluteString(*url), text);
        }
    }
    EXPECT_LT(Url::writtenFormOriginLength(QStringLiteral("https://x.com:65536/")), 0);
    EXPECT_EQ(Url::writtenFormOriginLength(QStringLiteral("https://x.com:65535/a")), 19);
}

// An IPv4 host counts only in the one form Qt writes back; it rewrites the others, so those
// must take the full round trip.
TEST(Url, TheWrittenFormCheckTakesOnlyCanonicalIPv4Hosts) {
    const struct {
        const char* text;
        bool vouched;
    } cases[] = {
        {"http://127.0.0.1:8080/a/runs/7", true},
        {"https://10.0.0.255/", true},
        {"https://0.0.0.0", true},
        {"http://127.1/a", false},
        {"http://127.000.0.1/", false},
        {"http://0177.0.0.1/", false},
        {"http://256.0.0.1/", false},
        {"http://1.2.3.4.5/", false},
        {"http://1.2.3/", false},
        {"http://1.2.3.4a/", false},
        {"http://a.1/", false},
        {"http://4294967295/", false},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        const qsizetype length = Url::writtenFormOriginLength(text);
        EXPECT_EQ(length >= 0, c.vouched) << c.text;
        const auto url = Url::parse(text);
        if (length >= 0) {
            ASSERT_TRUE(url.has_value()) << c.text;
            EXPECT_EQ(Url::absoluteString(*url), text) << c.text;
        }
    }
}

TEST(Url, ParseStillRefusesWhatIsNotAnAbsoluteUrl) {
    for (const char* text : {"", "github.com/a", "/a/b", "https://x/a b", "https://x/a%"})
        EXPECT_FALSE(Url::parse(QString::fromUtf8(text)).has_value()) << text;
}

} // namespace
