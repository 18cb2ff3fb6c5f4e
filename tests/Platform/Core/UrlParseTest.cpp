#include "Platform/Core/Url.h"
#include "Platform/Core/UrlMemo.h"
#include "Support/QtPrinters.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// Url::parse as it was before the shortcut for text already in its written form: parse, write
// out, and read the written text again when it differs.
std::optional<QUrl> referenceParse(const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    const QString written = url.toString(QUrl::FullyEncoded);
    if (written != text) {
        url = QUrl(written, QUrl::StrictMode);
        if (!url.isValid() || url.isRelative())
            return std::nullopt;
    }
    return url;
}

QStringList trickyUrls() {
    QStringList list = {
        // fragments, a second '#', spaces, escapes
        "https://github.com/a#b#c",
        "https://##a",
        "https://x/a b",
        "https://x/a%20b",
        "https://x/a%",
        "https://x/%7e/%c3%bc?q=%20+b",
        "https://x/%7E",
        "https://x/a?b#c",
        "https://x/a#",
        "https://x/a?",
        // hosts: case, IPv4 forms Qt rewrites, IPv6, unicode, punycode, empty labels
        "https://X.COM/",
        "https://x.Com/a",
        "https://127.1/",
        "https://0x7f.0.0.1/",
        "https://010.0.0.1/",
        "https://1.2.3.4/",
        "https://1.2.3.04/",
        "https://a.1/",
        "https://1a.b2/",
        "https://[::1]/",
        "https://[::FFFF:1.2.3.4]:8080/",
        "https://[fe80::1%25eth0]/",
        "https://bücher.example/",
        "https://xn--bcher-kva.example/",
        "https://xn--zz.example/",
        "https://a..b/",
        "https://.a/",
        "https://a./",
        "https://-a.b/",
        "https://a-.b/",
        "https://a_b.c/",
        "https:///a",
        "https://",
        // ports
        "https://x.com:443/",
        "https://x.com:0443/",
        "https://x.com:0/",
        "https://x.com:/",
        "https://x.com:65535/",
        "https://x.com:65536/",
        "https://x.com:8080",
        "HTTPS://X.COM:0443/",
        // userinfo
        "https://user@x.com/",
        "https://user:pw@x.com/",
        "https://@x.com/",
        "https://a%40b@x.com/",
        // schemes and relatives
        "Https://x.com/",
        "git+ssh://x.com/a",
        "a.b-c://x.com/",
        "1http://x.com/",
        "github.com/a",
        "/a/b",
        "mailto:a@b.c",
        "file:///tmp/x",
        "",
        " https://x.com/",
        "https://x.com/ ",
        // paths
        "https://x.com",
        "https://x.com/",
        "https://x.com//a",
        "https://x.com/a/../b",
        "https://x.com/./a",
        "https://x.com/A~_.-z/09",
        "https://x.com/caf\u00e9",
        "https://x.com/a\\b",
        "https://x.com/a:b@c",
        "https://x.com/a;b=c,d",
        "https://x.com/a%2Fb",
        "https://x.com/[a]",
        "https://x.com/a\tb",
        "https://github.com/acme/service-00001/actions/runs/9000001000/job/1000",
    };
    // Every pairing of a few hosts, ports and paths, so the shortcut meets its borders together.
    for (const char* host : {"x.com", "X.com", "a1.b-2.c3", "1.2", "xn--a.b", "[::1]", "é.fr"})
        for (const char* port : {"", ":1", ":01", ":99999"})
            for (const char* path : {"", "/", "/a~b", "/a%41", "/a?q", "/a#f", "/ü"})
                list.append(
                    QStringLiteral("https://%1%2%3")
                        .arg(QString::fromUtf8(host), QString::fromUtf8(port), QString::fromUtf8(path)));
    return list;
}

TEST(UrlParse, AcceptsAndRejectsWhatTheFullRoundTripDoes) {
    UrlMemo memo;
    for (const QString& text : trickyUrls()) {
        const auto expected = referenceParse(text);
        const auto url = Url::parse(text);
        ASSERT_EQ(url.has_value(), expected.has_value()) << text.toStdString();
        // Asked twice, the memo answers from memory the second time; a failure is not kept.
        // The memo builds written-form URLs from their origin, shared across the whole table.
        for (int round = 0; round < 2; ++round) {
            const auto remembered = memo.parse(text);
            EXPECT_EQ(remembered, expected) << text.toStdString() << " round " << round;
            if (remembered && expected) {
                EXPECT_EQ(Url::absoluteString(*remembered), Url::absoluteString(*expected))
                    << text.toStdString();
            }
        }
        // A text that comes once is kept as its written form, which reads back as the URL.
        const auto unique = memo.parseUnique(text);
        ASSERT_EQ(unique.has_value(), expected.has_value()) << text.toStdString();
        if (!url)
            continue;
        EXPECT_EQ(unique->text(), Url::absoluteString(*expected)) << text.toStdString();
        EXPECT_EQ(unique->url(), *expected) << text.toStdString();
        EXPECT_EQ(*url, *expected) << text.toStdString();
        const QString written = Url::absoluteString(*url);
        EXPECT_EQ(written, Url::absoluteString(*expected)) << text.toStdString();
        const auto again = Url::parse(written);
        ASSERT_TRUE(again.has_value()) << text.toStdString();
        EXPECT_EQ(*again, *url) << text.toStdString() << " → " << written.toStdString();
    }
}

TEST(UrlParse, FreeTextIsPercentEncodedWhereAURLMayNotHoldIt) {
    const struct {
        const char* text;
        const char* encoded;
    } cases[] = {
        {"https://example.com/a b", "https://example.com/a%20b"},
        {"https://x/a|b^c`d\\e", "https://x/a%7Cb%5Ec%60d%5Ce"},
        {"https://x/{a}<b>\"c\"", "https://x/%7Ba%7D%3Cb%3E%22c%22"},
        {"https://x/a%zz%4", "https://x/a%25zz%254"},
        {"https://x/a%41?q=%2B", "https://x/a%41?q=%2B"},
        {"https://x/a#b#c", "https://x/a#b%23c"},
        {"https://[::1]:8/a[1]", "https://[::1]:8/a%5B1%5D"},
        {"https://b\u00fccher.example/\u00fc\t", "https://b\u00fccher.example/%C3%BC%09"},
        {"https://user:pw@x.com/a;b=c,d!$&'()*+~", "https://user:pw@x.com/a;b=c,d!$&'()*+~"},
    };
    for (const auto& c : cases) {
        const QString encoded = Url::encodingInvalidCharacters(QString::fromUtf8(c.text));
        EXPECT_EQ(encoded, QString::fromUtf8(c.encoded)) << c.text;
        EXPECT_EQ(Url::encodingInvalidCharacters(encoded), encoded) << "encoding twice changes nothing";
    }
    // Whatever it gives reads back as itself when saved and loaded again.
    for (const QString& text : trickyUrls()) {
        const auto url = Url::parse(Url::encodingInvalidCharacters(text));
        if (!url)
            continue;
        const auto again = Url::parse(Url::absoluteString(*url));
        ASSERT_TRUE(again) << text.toStdString();
        EXPECT_EQ(*again, *url) << text.toStdString();
    }
}

// What accounts and keyring items are bound to: scheme, host and port in lower case, the
// scheme's default port left out.
TEST(UrlOrigin, SchemeHostAndPortInLowerCaseWithoutTheDefaultPort) {
    const struct {
        const char* url;
        const char* origin;
    } cases[] = {
        {"https://api.github.com/", "https://api.github.com"},
        {"HTTPS://API.GitHub.com:443/api/v3/", "https://api.github.com"},
        {"https://ghe.example.com/api/v3/", "https://ghe.example.com"},
        {"https://ghe.example.com:8443/api/v3/", "https://ghe.example.com:8443"},
        {"http://127.0.0.1:8123/api/", "http://127.0.0.1:8123"},
        {"http://localhost:80/", "http://localhost"},
        {"http://[::1]:8123/", "http://[::1]:8123"},
        {"https://user:secret@api.github.com/x?y#z", "https://api.github.com"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Url::origin(QUrl(QString::fromLatin1(c.url))), QString::fromLatin1(c.origin)) << c.url;
}

} // namespace
