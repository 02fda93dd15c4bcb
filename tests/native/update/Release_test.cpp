// The release description: its date in the page's form, version order, and
// which package of the description belongs to this build.
#include "update/Release.h"

#include <gtest/gtest.h>

using namespace update;

namespace {

TEST(ReleaseDate, IsWrittenAtItsOwnOffsetWithoutTrailingZeros)
{
    const std::pair<const char *, const char *> cases[] = {
        {"2025-03-01T09:05:00Z", "2025-03-01 9:05:00.0 +00:00:00"},
        {"2025-03-01T23:59:59.120Z", "2025-03-01 23:59:59.12 +00:00:00"},
        {"2024-12-31T00:00:07.000000001+09:00", "2024-12-31 0:00:07.000000001 +09:00:00"},
        {"2025-07-04t10:30:00-05:30", "2025-07-04 10:30:00.0 -05:30:00"},
        {"2025-02-28 12:00:00+00:00", "2025-02-28 12:00:00.0 +00:00:00"},
    };
    for (const auto &[given, expected] : cases)
        EXPECT_EQ(formatReleaseDate(QString::fromLatin1(given)), QString::fromLatin1(expected)) << given;
    for (const char *invalid : {"2025-02-30T00:00:00Z", "2025-03-01", "2025-03-01T25:00:00Z", "yesterday", "2025-03-01T09:05:00"})
        EXPECT_FALSE(formatReleaseDate(QString::fromLatin1(invalid)).has_value()) << invalid;
}

TEST(ReleaseVersion, FollowsSemanticVersionPrecedence)
{
    const std::tuple<const char *, const char *, int> cases[] = {
        {"1.4.6", "1.4.5", 1}, {"1.4.5", "1.4.5", 0}, {"1.4.4", "1.4.5", -1}, {"1.10.0", "1.9.9", 1},
        {"v2.0.0", "1.4.5", 1}, {"1.4.5-beta.1", "1.4.5", -1}, {"1.4.6-beta.1", "1.4.5", 1},
        {"1.0.0-alpha.2", "1.0.0-alpha.10", -1}, {"1.0.0-alpha", "1.0.0-alpha.1", -1}, {"1.0.0-1", "1.0.0-alpha", -1},
        {"1.4.5+build.7", "1.4.5", 0},
    };
    for (const auto &[left, right, order] : cases)
        EXPECT_EQ(compareVersions(QString::fromLatin1(left), QString::fromLatin1(right)), order) << left << " vs " << right;
    for (const char *invalid : {"1.4", "01.4.5", "1.4.5.6", "latest", ""})
        EXPECT_FALSE(compareVersions(QString::fromLatin1(invalid), QStringLiteral("1.4.5")).has_value()) << invalid;
}

// The platform entry this build reads; the tests run on x86-64 Linux.
const QString kPlatform = QStringLiteral("linux-x86_64");

Result<std::optional<Release>> read(const char *json)
{
    return readRelease(QByteArray(json), kPlatform, QStringLiteral("1.4.5"));
}

TEST(ReleaseDescription, ReadsTheTopLevelOrThisPlatformsEntry)
{
    const auto flat = read(R"({"version":"1.4.6","notes":"fixes","pub_date":"2025-03-01T09:05:00Z","url":"https://x.example/p","signature":"c2ln"})");
    ASSERT_TRUE(flat.has_value() && flat->has_value()) << (flat ? "none" : flat.error().toStdString());
    EXPECT_EQ((*flat)->url, QUrl(QStringLiteral("https://x.example/p")));
    EXPECT_EQ((*flat)->date, QStringLiteral("2025-03-01 9:05:00.0 +00:00:00"));
    EXPECT_EQ((*flat)->notes, QStringLiteral("fixes"));

    const auto nested = read(R"({"version":"2.0.0","platforms":{
        "windows-x86_64":{"url":"https://x.example/win.exe","signature":"d2lu"},
        "linux-x86_64":{"url":"https://x.example/linux","signature":"bGlu"}}})");
    ASSERT_TRUE(nested.has_value() && nested->has_value());
    EXPECT_EQ((*nested)->url, QUrl(QStringLiteral("https://x.example/linux")));
    EXPECT_FALSE((*nested)->date.has_value());
    EXPECT_FALSE((*nested)->notes.has_value());
}

TEST(ReleaseDescription, OffersNothingWhenTheVersionIsNotNewer)
{
    for (const char *json : {R"({"version":"1.4.5","url":"https://x.example/p","signature":"c2ln"})",
                             R"({"version":"1.0.0","url":"https://x.example/p","signature":"c2ln"})"}) {
        const auto release = read(json);
        ASSERT_TRUE(release.has_value()) << release.error().toStdString();
        EXPECT_FALSE(release->has_value()) << json;
    }
}

TEST(ReleaseDescription, MissingFieldsFailWithTheirTexts)
{
    const std::pair<const char *, const char *> cases[] = {
        {R"({"version":"1.4.6","signature":"c2ln"})", "the `url` field was not set on the updater response"},
        {R"({"version":"1.4.6","url":"https://x.example/p"})", "the `signature` field was not set on the updater response"},
        {R"({"version":"1.4.6","platforms":{"other-arch":{"url":"https://x/p","signature":"c2ln"}}})", "the platform `linux-x86_64` was not found"},
        {R"({"url":"https://x.example/p","signature":"c2ln"})", "the `version` field was not set"},
        {R"({"version":"soon","url":"https://x.example/p","signature":"c2ln"})", "the offered version `soon` is not a semantic version"},
        {R"({"version":"1.4.6","pub_date":"someday","url":"https://x.example/p","signature":"c2ln"})", "the `pub_date` field is not an RFC 3339 time"},
        {"[1,2]", "the update server's answer is not a release description"},
    };
    for (const auto &[json, message] : cases) {
        const auto release = read(json);
        ASSERT_FALSE(release.has_value()) << json;
        EXPECT_TRUE(release.error().startsWith(QString::fromLatin1(message))) << release.error().toStdString();
    }
}

} // namespace
