// Arguments are taken by key and kind; a wrong one names the key and the command.
#include "shell/core/CommandCall.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// Builds calls by hand, without an App or a window, and checks how arguments, headers and answers
// behave on them, and how JsonText writes its records. callWith() turns a JSON text into the
// call's arguments and gives each call the one header `Rel-Path`. Answers go to the vector passed
// in, which has to outlive the call and its copies; without one they are dropped.
CommandCall callWith(const char *json, std::vector<Result<Answer>> *answers = nullptr)
{
    CommandCall::Payload payload;
    payload.args = QJsonDocument::fromJson(json).object();
    return CommandCall(QStringLiteral("vault_read"), payload, {{QStringLiteral("Rel-Path"), QStringLiteral("a/b")}},
                       nullptr, nullptr, [answers](Result<Answer> answer) {
                           if (answers)
                               answers->push_back(std::move(answer));
                       });
}

TEST(CommandArguments, TextIsTakenOnlyFromAString)
{
    EXPECT_EQ(callWith(R"({"rel":"notes/a.md"})").text(QStringLiteral("rel")).value(), QStringLiteral("notes/a.md"));

    const auto number = callWith(R"({"rel":1})").text(QStringLiteral("rel"));
    ASSERT_FALSE(number.has_value());
    EXPECT_TRUE(number.error().contains(QStringLiteral("`rel`")));
    EXPECT_TRUE(number.error().contains(QStringLiteral("vault_read")));

    // Keys match by exact case: `Rel` does not stand in for `rel`, and the error says the key is
    // missing rather than of the wrong kind.
    const auto missing = callWith(R"({"Rel":"a"})").text(QStringLiteral("rel"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().contains(QStringLiteral("missing required key rel")));
}

TEST(CommandArguments, ListsAndBooleansKeepTheirKind)
{
    EXPECT_EQ(callWith(R"({"rels":["a","b"]})").textList(QStringLiteral("rels")).value(),
              QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_FALSE(callWith(R"({"rels":"a"})").textList(QStringLiteral("rels")).has_value());
    // One element of another kind refuses the whole list; the 2 is neither skipped nor turned into
    // text.
    EXPECT_FALSE(callWith(R"({"rels":["a",2]})").textList(QStringLiteral("rels")).has_value());
    EXPECT_TRUE(callWith(R"({"force":true})").boolean(QStringLiteral("force")).value());
    const auto missing = callWith(R"({})").boolean(QStringLiteral("force"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().contains(QStringLiteral("force")));
    // A number is not read as a truth value, so 1 is refused rather than taken as true.
    EXPECT_FALSE(callWith(R"({"force":1})").boolean(QStringLiteral("force")).has_value());
}

TEST(CommandArguments, IntegersAreWholeNumbers)
{
    EXPECT_EQ(callWith(R"({"rid":7})").integer(QStringLiteral("rid")).value(), 7);
    EXPECT_EQ(callWith(R"({"rid":-3})").integer(QStringLiteral("rid")).value(), -3);
    // In turn: a fraction, a number written as text, a whole number far beyond 64 bits, an
    // explicit null, and a missing key. The error has to name the key in each case.
    for (const char *bad : {R"({"rid":1.5})", R"({"rid":"7"})", R"({"rid":1e300})", R"({"rid":null})", "{}"}) {
        const auto refused = callWith(bad).integer(QStringLiteral("rid"));
        ASSERT_FALSE(refused.has_value()) << bad;
        EXPECT_TRUE(refused.error().contains(QStringLiteral("`rid`"))) << bad;
    }
}

TEST(CommandCallAnswer, OnlyTheFirstAnswerIsDelivered)
{
    std::vector<Result<Answer>> answers;
    const CommandCall call = callWith("{}", &answers);
    // Copies share the state that tells whether the call was answered, so an answer through one
    // silences the other.
    const CommandCall copy = call;
    call.respond(Answer(QJsonValue(1)));
    copy.respond(fail(QStringLiteral("late")));
    // The size is checked first because the next line reads answers[0]; the value 1 shows that it
    // was the first answer that got through, not the later failure.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(std::get<QJsonValue>(*answers[0]).toInt(), 1);
}

TEST(CommandCallHeaders, AreFoundInAnyCase)
{
    // The header was given as `Rel-Path`; neither spelling asked for here matches it letter for
    // letter.
    EXPECT_EQ(callWith("{}").header(QStringLiteral("rel-path")), QStringLiteral("a/b"));
    EXPECT_EQ(callWith("{}").header(QStringLiteral("REL-PATH")), QStringLiteral("a/b"));
    EXPECT_TRUE(callWith("{}").header(QStringLiteral("other")).isEmpty());
    EXPECT_TRUE(callWith("{}").hasHeader(QStringLiteral("REL-path")));
    EXPECT_FALSE(callWith("{}").hasHeader(QStringLiteral("other")));
}

TEST(JsonText, RecordsKeepTheirKeyOrderAndEscapeTheirValues)
{
    // The keys are deliberately not in alphabetical order: a QJsonObject sorts its keys and would
    // put mtime_ms before rel. The time does not fit in 32 bits, hence the qint64.
    const JsonText record = JsonText::record({{"rel", JsonText::of(QStringLiteral("notes/\"a\".md"))},
                                              {"mtime_ms", JsonText::of(qint64(1700000000123))},
                                              {"size", JsonText::of(0)},
                                              {"text", JsonText::null()}});
    EXPECT_EQ(record.text, QByteArray(R"({"rel":"notes/\"a\".md","mtime_ms":1700000000123,"size":0,"text":null})"));
    EXPECT_EQ(JsonText::list({JsonText::of(true), JsonText::null()}).text, QByteArray("[true,null]"));
    EXPECT_EQ(JsonText::list({}).text, QByteArray("[]"));
}

} // namespace
