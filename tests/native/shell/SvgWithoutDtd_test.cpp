// SVGs lose their document type declaration before the web engine sees
// them, wherever it hides, or are refused when that cannot be made sure of.
// The engine's side (the asset scheme drawing them) is in attachments.e2e.ts.
#include "shell/schemes/SvgWithoutDtd.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <gtest/gtest.h>

namespace {

// Passes whole SVG documents to svgWithoutDtd and compares the optional it returns with the bytes
// to be served, where nullopt means a refusal. The first test walks a table of mostly UTF-8
// inputs; the second builds UTF-16 ones with Qt's encoder. This drawing holds no document type, so
// it ends the inputs and, with whatever stood before the declaration, is also the output expected
// of them.
const QByteArray kRect = R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="2"><rect width="4" height="2"/></svg>)";
// Ten a in b and ten b in c make c stand for 100 copies of a three-letter word, or 300 characters.
// Nothing refers to c: it is the declaration's presence that counts. No newline follows the last
// bracket, so taking it out leaves just what stood around it.
const QByteArray kLaughs = R"(<!DOCTYPE svg [
 <!ENTITY a "lol">
 <!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">
 <!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">
]>)";

struct Case {
    const char *name;
    QByteArray svg;
    std::optional<QByteArray> served;  // nothing: refused
};

TEST(SvgWithoutDtd, DeclarationsGoWhereverTheyHideAndTheRestStaysByteForByte)
{
    const QByteArray declaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="no"?>)";
    const QByteArray comment = "<!-- made elsewhere -->\n";
    const QByteArray bom = "\xEF\xBB\xBF";
    // Rows with a value expect removal, the others refusal. Where "]>" sits inside a value,
    // comment or instruction, a search for the first "]>" would stop too early and leave the rest
    // of the declaration in the output. The UTF-16 row gives its length, 16, because a QByteArray
    // made from a plain C string ends at the first NUL.
    const Case cases[] = {
        {"a plain SVG", kRect, kRect},
        {"with a declaration and a comment", declaration + comment + kRect, declaration + comment + kRect},
        {"a public document type", R"(<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd">)" + kRect, kRect},
        {"nested entities", kLaughs + kRect, kRect},
        {"an external entity", R"(<!DOCTYPE svg [<!ENTITY x SYSTEM "file:///etc/passwd">]>)" + kRect, kRect},
        {"after a byte order mark, a declaration, a comment and an instruction",
         bom + declaration + comment + "<?xml-stylesheet href=\"a.css\"?>" + kLaughs + kRect,
         bom + declaration + comment + "<?xml-stylesheet href=\"a.css\"?>" + kRect},
        {"in lower case", "<!doctype svg [<!entity a 'x'>]>" + kRect, kRect},
        {"\"]>\" inside an entity's value", R"(<!DOCTYPE svg [<!ENTITY a "]>"><!ENTITY b '&a;]>&a;'>]>)" + kRect, kRect},
        {"\"]>\" inside a comment of the subset", "<!DOCTYPE svg [<!-- ]> --><!ENTITY a \"x\">]>" + kRect, kRect},
        {"\"]>\" inside an instruction of the subset", "<!DOCTYPE svg [<?pi don't ]> ?><!ENTITY a \"x\">]>" + kRect, kRect},
        {"encoding named in single quotes", "<?xml version='1.0' encoding='utf8'?>" + kLaughs + kRect, "<?xml version='1.0' encoding='utf8'?>" + kRect},
        {"a second declaration", kLaughs + kLaughs + kRect, std::nullopt},
        {"an entity without a declaration", "<!ENTITY a \"x\">" + kRect, std::nullopt},
        {"an entity declared after an unclosed quote", "<!DOCTYPE svg [<!ENTITY a \"x>]>" + kRect, std::nullopt},
        {"a declaration that never ends", "<!DOCTYPE svg [<!ENTITY a \"x\">" + kRect, std::nullopt},
        {"a comment of the subset that never ends", "<!DOCTYPE svg [<!-- " + kRect, std::nullopt},
        {"another declared encoding", "<?xml version=\"1.0\" encoding=\"ISO-2022-JP\"?><!DOC\x1b(BTYPE svg [<!ENT\x1b(BITY a \"x\">]>" + kRect,
         std::nullopt},
        {"a second encoding after a good one", "<?xml encoding=\"UTF-8\" ENCODING=\"UTF-7\"?>" + kRect, std::nullopt},
        {"an encoding without its value", "<?xml version=\"1.0\" encoding=UTF-8?>" + kRect, std::nullopt},
        {"UTF-16 named beside a UTF-8 byte order mark", bom + "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + kRect, std::nullopt},
        {"UTF-16 without a byte order mark", QByteArray("<\0?\0x\0m\0l\0 \0?\0>\0", 16) + kRect, std::nullopt},
        {"a NUL byte", kRect + QByteArray(1, '\0'), std::nullopt},
    };
    for (const Case &each : cases)
        EXPECT_EQ(svgWithoutDtd(each.svg), each.served) << each.name;
}

TEST(SvgWithoutDtd, UTF16WithAByteOrderMarkIsServedInItsOwnEncoding)
{
    for (const auto encoding : {QStringConverter::Utf16LE, QStringConverter::Utf16BE}) {
        QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
        const QByteArray utf16 = encoder.encode(QString::fromUtf8(R"(<?xml version="1.0" encoding="UTF-16"?>)" + kLaughs + kRect));
        const auto served = svgWithoutDtd(utf16);
        // Ends the test on a refusal, since the next check dereferences the optional.
        ASSERT_TRUE(served.has_value()) << int(encoding);
        // A second encoder, because the mark is written once at the start of an encoder's stream:
        // reusing the first would leave it out of the expected bytes.
        QStringEncoder again(encoding, QStringConverter::Flag::WriteBom);
        EXPECT_EQ(*served, QByteArray(again.encode(QString::fromUtf8(R"(<?xml version="1.0" encoding="UTF-16"?>)" + kRect))));

        // A declaration that the byte order mark does not agree with is refused.
        QStringEncoder other(encoding, QStringConverter::Flag::WriteBom);
        EXPECT_FALSE(svgWithoutDtd(other.encode(QString::fromUtf8(R"(<?xml version="1.0" encoding="UTF-8"?>)" + kRect))).has_value());
    }
}

} // namespace
