#include "Platform/Core/CompactText.h"
#include "Support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// Whatever a server sends reads back unit for unit, and two texts are equal exactly when their
// strings are: neither form may be taken for the other (a Latin-1 text that starts with a zero,
// an odd length) nor give one text two forms.
TEST(CompactText, EveryTextReadsBackExactlyAndComparesAsItsString) {
    const QChar zero(char16_t(0)), high(char16_t(0xd800)), low(char16_t(0xdc00));
    const QString texts[] = {
        QString(),
        QStringLiteral(""),
        QStringLiteral("0123456789abcdef0123456789abcdef01234567"),
        QStringLiteral("café\u00ff"),
        QString(zero),
        QString(zero) + QStringLiteral("abc"),
        QStringLiteral("ab") + zero + QStringLiteral("c"),
        QStringLiteral("€"),
        QString(zero) + QStringLiteral("€"),
        QString::fromUtf8("🚀 deploy"),
        QString(high),
        QString(low) + high,
        QStringLiteral("a") + high,
        QStringLiteral("\u0100"),
    };
    for (size_t i = 0; i < std::size(texts); ++i) {
        EXPECT_EQ(CompactText(texts[i]).text(), texts[i]) << "text " << i;
        for (size_t j = 0; j < std::size(texts); ++j)
            EXPECT_EQ(CompactText(texts[i]) == CompactText(texts[j]), texts[i] == texts[j])
                << "text " << i << " against " << j;
    }
}

} // namespace
