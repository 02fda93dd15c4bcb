// The dispatcher: names matched exactly, arguments before bodies, one answer
// per call, asynchronous commands answered whenever they end.
#include "lib/Dispatcher.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

#include <mutex>
#include <semaphore>

namespace {

struct Answers {
    std::mutex mutex;
    std::vector<std::pair<QString, Result<Answer>>> list;
    std::counting_semaphore<16> arrived{0};
};

CommandCall makeCall(const QString &name, const char *args, Answers &answers)
{
    CommandCall::Payload payload;
    payload.args = QJsonDocument::fromJson(args).object();
    return CommandCall(name, payload, {}, nullptr, nullptr, [&answers, name](Result<Answer> answer) {
        {
            std::lock_guard lock(answers.mutex);
            answers.list.emplace_back(name, std::move(answer));
        }
        answers.arrived.release();
    });
}

std::binary_semaphore slowMayFinish{0};

Result<Answer> echoRel(const CommandCall &call)
{
    const auto rel = call.text(QStringLiteral("rel"));
    if (!rel)
        return fail(rel.error());
    return Answer(QJsonValue(*rel));
}

Result<Answer> bytes(const CommandCall &)
{
    return Answer(QByteArray("\x00\x01\xff", 3));
}

Result<Answer> failing(const CommandCall &)
{
    return fail(QStringLiteral("파일이 없습니다: a"));
}

Result<Answer> slow(const CommandCall &)
{
    slowMayFinish.acquire();
    return Answer(QJsonValue(QStringLiteral("slow")));
}

Result<Answer> fast(const CommandCall &)
{
    slowMayFinish.release();
    return Answer(QJsonValue(QStringLiteral("fast")));
}

const Dispatcher &testTable()
{
    static const Dispatcher dispatcher({{"vault_read", Runs::Sync, echoRel},
                                        {"vault_read_bytes", Runs::Sync, bytes},
                                        {"vault_delete", Runs::Sync, failing},
                                        {"update_check", Runs::Async, slow},
                                        {"vault_root", Runs::Sync, fast}});
    return dispatcher;
}

TEST(Dispatcher, UnknownNamesAreNotHandled)
{
    Answers answers;
    for (const char *name : {"Vault_read", "vault_read ", "vault", "", "plugin:sql|load"})
        EXPECT_FALSE(testTable().dispatch(makeCall(QString::fromLatin1(name), R"({"rel":"a"})", answers))) << name;
    EXPECT_TRUE(answers.list.empty());
}

TEST(Dispatcher, AnswersValuesBytesAndFailureTexts)
{
    Answers answers;
    ASSERT_TRUE(testTable().dispatch(makeCall(QStringLiteral("vault_read"), R"({"rel":"notes/a.md"})", answers)));
    ASSERT_TRUE(testTable().dispatch(makeCall(QStringLiteral("vault_read_bytes"), R"({})", answers)));
    ASSERT_TRUE(testTable().dispatch(makeCall(QStringLiteral("vault_delete"), R"({})", answers)));
    ASSERT_EQ(answers.list.size(), 3u);
    EXPECT_EQ(std::get<QJsonValue>(*answers.list[0].second).toString(), QStringLiteral("notes/a.md"));
    EXPECT_EQ(std::get<QByteArray>(*answers.list[1].second), QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(answers.list[2].second.error(), QStringLiteral("파일이 없습니다: a"));
}

TEST(Dispatcher, ArgumentErrorNamesTheKeyAndTheBodyDoesNotRun)
{
    Answers answers;
    ASSERT_TRUE(testTable().dispatch(makeCall(QStringLiteral("vault_read"), R"({"rel":7})", answers)));
    ASSERT_EQ(answers.list.size(), 1u);
    ASSERT_FALSE(answers.list[0].second.has_value());
    EXPECT_TRUE(answers.list[0].second.error().contains(QStringLiteral("`rel`")));
    EXPECT_TRUE(answers.list[0].second.error().contains(QStringLiteral("vault_read")));
}

TEST(Dispatcher, AsyncCommandAnswersAfterALaterSyncOne)
{
    Answers answers;
    // The async body cannot finish before the sync one has run.
    ASSERT_TRUE(testTable().dispatch(makeCall(QStringLiteral("update_check"), "{}", answers)));
    ASSERT_TRUE(testTable().dispatch(makeCall(QStringLiteral("vault_root"), "{}", answers)));
    answers.arrived.acquire();
    answers.arrived.acquire();
    std::lock_guard lock(answers.mutex);
    ASSERT_EQ(answers.list.size(), 2u);
    EXPECT_EQ(answers.list[0].first, QStringLiteral("vault_root"));
    EXPECT_EQ(answers.list[1].first, QStringLiteral("update_check"));
    EXPECT_EQ(std::get<QJsonValue>(*answers.list[1].second).toString(), QStringLiteral("slow"));
}

TEST(DispatcherDeathTest, ARepeatedNameStopsTheProgram)
{
    EXPECT_DEATH(Dispatcher({{"vault_root", Runs::Sync, fast}, {"vault_root", Runs::Sync, fast}}), "listed twice");
}

} // namespace
