/*
 * Compares the project's JSON reader with QJsonDocument as the reference, over valid and malformed
 * input, then pins the places where the two differ on purpose. The later tests use Json::Reader
 * directly as a pull parser: the caller opens a container, asks for each next key or element,
 * consumes its value, and ends with finish(). Errors surface as DecodingError.
 */
#include "Platform/JsonReader.h"
#include "Support/JsonReaderValue.h"
#include "Support/QtPrinters.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// Reduces Qt's outcome to a value or nullopt, so it can be compared with ourRead. A parsed
// document has an object or an array at the top, hence the two-way choice.
std::optional<QJsonValue> qtRead(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}

// Only DecodingError counts as a refusal. Any other exception escapes and fails the test.
std::optional<QJsonValue> ourRead(const QByteArray& bytes) {
    try {
        return test::readJsonDocument(bytes);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

// Every value wrapped in an array, the way QJsonDocument needs a container at the top.
TEST(JsonReader, AcceptsAndReadsWhatQJsonDocumentDoes) {
    const char* values[] = {
        // strings: escapes, pairs, lone surrogates, UTF-8 of every length
        R"("")",
        R"("plain")",
        R"("a\"b\\c\/d\b\f\n\r\t")",
        R"("\u0041\u00e9\u20AC")",
        R"("\ud83d\ude00")",
        R"("\ud800")",
        R"("\udc00x")",
        "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"",
        R"("long enough to take the eight-byte path, twice over: 0123456789abcdef")",
        "\"quote after eight bytes:\\\"\"",
        "\"\x7f\"",
        // malformed strings
        R"("\u12")",
        R"("\u12G4")",
        R"("unterminated)",
        "\"\xc3\"",
        "\"\xc0\xaf\"",
        "\"\xed\xa0\x80\"",
        "\"\xf4\x90\x80\x80\"",
        "\"\xff\"",
        "\"\x80\"",
        "\"\xe2\x82\"",
        // numbers
        "0",
        "-0",
        "12",
        "-12.5e3",
        "1E+2",
        "1e-2",
        "0.1",
        "9007199254740993",
        "123456789012345678901234567890",
        "01",
        "-",
        "+1",
        "1e",
        "1e+",
        "--1",
        "0x10",
        "1.5.2",
        "Infinity",
        "NaN",
        // literals
        "true",
        "false",
        "null",
        "tru",
        "nul",
        "True",
        "falsey",
        // containers
        "[]",
        "{}",
        R"([1,[2,[3]],{"a":{"b":[]}}])",
        R"({"a":1,"b":"x","a":2})",
        R"({"":0})",
        R"({"\u0041":1})",
        "[1,]",
        "[,1]",
        "[1 2]",
        R"({"a":1,})",
        R"({"a" 1})",
        R"({a:1})",
        R"({"a":1 "b":2})",
        "[",
        "{",
        "]",
        R"({"a"})",
        " [ 1 , 2 ] ",
        "\t\r\n[]\n",
    };
    for (const char* value : values) {
        // The brackets also change what malformed input means: a lone "]" becomes "[]]", which has
        // to be refused as trailing text.
        const QByteArray bytes = QByteArray("[") + value + "]";
        const auto expected = qtRead(bytes);
        const auto actual = ourRead(bytes);
        // Agreement on acceptance comes first. Values are compared only when both sides have one,
        // so neither optional is dereferenced while empty.
        EXPECT_EQ(actual.has_value(), expected.has_value()) << value;
        if (expected && actual) {
            EXPECT_TRUE(test::sameJsonValue(*actual, *expected)) << value;
        }
    }
}

// QJsonDocument lets these through; the grammar does not, and nothing of ours writes them.
TEST(JsonReader, IsStricterThanQJsonDocumentWhereTheGrammarIs) {
    for (const char* value : {R"("\x")", "\"tab\tinside\"", "\"nl\ninside\"", "1.", ".5"}) {
        const QByteArray bytes = QByteArray("[") + value + "]";
        // Asserting that Qt accepts the text keeps the list honest: an entry both readers refuse
        // would belong in the comparison above.
        EXPECT_TRUE(qtRead(bytes).has_value()) << value;
        EXPECT_FALSE(ourRead(bytes).has_value()) << value;
    }
}

TEST(JsonReader, RefusesWhatIsNotOneDocument) {
    for (const char* text : {"", " ", "[] []", "[]x", "{}}"}) {
        EXPECT_FALSE(ourRead(QByteArray(text)).has_value()) << text;
    }
    // The explicit length of 4 keeps the NUL byte in the array. Without it the text would end at
    // "[1]" and be valid.
    EXPECT_FALSE(ourRead(QByteArray("[1]\0", 4)).has_value());
}

TEST(JsonReader, SyntaxErrorsNameTheOffset) {
    try {
        test::readJsonDocument(R"({"a": [1, 2,, 3]})");
        FAIL() << "decoded";
    } catch (const DecodingError& error) {
        EXPECT_TRUE(error.keyPath().isEmpty());
        // Counting from 0, the opening bracket is at 6, the digit 2 at 10, its comma at 11 and the
        // second comma at 12, which is where a value was due.
        EXPECT_TRUE(error.reason().startsWith(u"invalid JSON at offset 12")) << error.reason().toStdString();
    }
}

TEST(JsonReader, SkipsAnyValueAndDeepNestingWithoutRecursion) {
    // 100000 levels of arrays: a reader that called itself once per level would risk exhausting
    // the stack.
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    const QByteArray text = R"({"skip":)" + deep + R"(,"other":{"x":[1,"y",null,true,{"z":[]}]},"keep":"v"})";
    Json::Reader in(text);
    in.beginObject();
    QByteArrayView key;
    QString kept;
    // Every key must be followed by exactly one read or skip of its value before the next key is
    // requested.
    while (in.nextKey(key)) {
        if (key == "keep")
            kept = in.string();
        else
            in.skip();
    }
    // Confirms that nothing but the end of the text follows the object, so the skips stopped at
    // the right places.
    in.finish();
    EXPECT_EQ(kept, u"v");

    // The brackets balance, 100000 of each. Only the trailing comma in the innermost array is
    // wrong, so skip() has to check the grammar and not merely count brackets.
    const QByteArray badlyNested = QByteArray(100000, '[') + "1,]" + QByteArray(99999, ']');
    Json::Reader broken(badlyNested);
    EXPECT_THROW(broken.skip(), DecodingError);
}

TEST(JsonReader, RepeatedSourceTextSharesOneString) {
    Json::Reader in(R"(["acme/site","acme/site","acme\/site","other"])");
    // Remembers strings between calls to string(). It is keyed by source text, so the escaped
    // spelling of the same name gets its own entry.
    Json::Reader::StringMemo memo;
    QList<QString> read;
    in.beginArray();
    while (in.nextElement())
        read.append(in.string(memo));
    in.finish();
    EXPECT_EQ(read, (QList<QString>{"acme/site", "acme/site", "acme/site", "other"}));
    // Equal values would pass the check above even without the memo. Sharing the same buffer shows
    // that the second string was not decoded again.
    EXPECT_TRUE(read[0].isSharedWith(read[1]));
    EXPECT_FALSE(read[1].isSharedWith(read[2])); // other source text: decoded anew, equal value
}

} // namespace
