// The main window's grant: exactly the listed plugin commands, with their scopes.
#include "shell/core/Permissions.h"

#include <QFile>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// Reads the program's own config/capabilities/main.json from the source tree and checks which
// commands it grants to which window, and with what scopes. mainGrant() parses the file anew on
// each call, so no test depends on another. The table probes single commands, the scope test adds
// the total count and the URL patterns, and the last test feeds small documents to the parser that
// it has to refuse. A change to the grant therefore usually needs a change here too.
Permissions mainGrant()
{
    QFile file(QStringLiteral(NILK_SOURCE_DIR "/config/capabilities/main.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    auto permissions = Permissions::fromJson(QJsonDocument::fromJson(file.readAll()).object());
    EXPECT_TRUE(permissions.has_value()) << qPrintable(permissions.error());
    return *permissions;
}

// A window, a command, and whether the grant lets the one call the other.
struct GateCase {
    const char *window;
    const char *command;
    bool allowed;
};

// GoogleTest finds this by argument lookup and uses it to print a parameter; without it a failing
// case would show up as raw bytes.
void PrintTo(const GateCase &c, std::ostream *os)
{
    *os << c.window << ' ' << c.command;
}

class MainGrant : public testing::TestWithParam<GateCase> {};

TEST_P(MainGrant, AllowsExactlyTheGrantedCommands)
{
    const GateCase &c = GetParam();
    // allow() returns a Result, and only whether it holds a value counts here; the scopes inside
    // are checked further down.
    EXPECT_EQ(mainGrant().allow(QString::fromLatin1(c.window), QString::fromLatin1(c.command)).has_value(), c.allowed)
        << c.window << " " << c.command;
}

// The refused rows matter as much as the granted ones: they fail when the grant grows too wide.
// `plugin:SQL|load` and the `load ` with a trailing space show that names match exactly, without
// folding case or trimming. The last two rows ask for commands granted to `main` from another
// window and from one with an empty name.
INSTANTIATE_TEST_SUITE_P(
    Commands, MainGrant,
    testing::Values(GateCase{"main", "plugin:sql|load", true}, GateCase{"main", "plugin:sql|execute", true},
                    GateCase{"main", "plugin:sql|select", true}, GateCase{"main", "plugin:sql|close", true},
                    GateCase{"main", "plugin:http|fetch", true}, GateCase{"main", "plugin:http|fetch_read_body", true},
                    GateCase{"main", "plugin:clipboard-manager|read_text", true},
                    GateCase{"main", "plugin:clipboard-manager|write_text", false},
                    GateCase{"main", "plugin:dialog|open", true}, GateCase{"main", "plugin:dialog|save", true},
                    // window.confirm and window.alert are native message boxes; deletions await them.
                    GateCase{"main", "plugin:dialog|message", true}, GateCase{"main", "plugin:dialog|ask", false},
                    GateCase{"main", "plugin:event|listen", true}, GateCase{"main", "plugin:app|version", true},
                    GateCase{"main", "plugin:opener|open_url", true},
                    GateCase{"main", "plugin:secrets|protect", true}, GateCase{"main", "plugin:secrets|unprotect", true},
                    GateCase{"main", "plugin:secrets|key", false},
                    GateCase{"main", "plugin:window|internal_toggle_maximize", true},
                    GateCase{"main", "plugin:window|set_size", false}, GateCase{"main", "plugin:window|close", false},
                    GateCase{"main", "plugin:window|set_title", false},
                    GateCase{"main", "plugin:updater|check", false}, GateCase{"main", "plugin:updater|install", false},
                    GateCase{"main", "plugin:window-state|save_window_state", false},
                    GateCase{"main", "plugin:window-state|restore_state", false},
                    GateCase{"main", "plugin:SQL|load", false}, GateCase{"main", "plugin:sql|load ", false},
                    GateCase{"other", "plugin:sql|load", false}, GateCase{"", "plugin:app|version", false}));

TEST(MainGrantScopes, HttpAndOpenerCarryTheirUrlPatterns)
{
    const Permissions grant = mainGrant();
    // The shell's 107, the program's own two of secret protection, the SQL facility's batch and stage,
    // and the semantic index's two.
    EXPECT_EQ(grant.allowedCommands().size(), 113);
    const auto http = grant.allow(QStringLiteral("main"), QStringLiteral("plugin:http|fetch_send"));
    ASSERT_TRUE(http.has_value());
    // Has to stop the test on a mismatch, since at(0) and at(5) below need six entries. They also
    // fix the order: moving the patterns around in the file fails the test.
    ASSERT_EQ(http->size(), 6);
    EXPECT_EQ(http->at(0).toObject().value(QStringLiteral("url")).toString(), QStringLiteral("https://**"));
    EXPECT_EQ(http->at(5).toObject().value(QStringLiteral("url")).toString(), QStringLiteral("http://127.0.0.1:*"));
    const auto opener = grant.allow(QStringLiteral("main"), QStringLiteral("plugin:opener|open_url"));
    ASSERT_TRUE(opener.has_value());
    EXPECT_EQ(opener->size(), 4);
    // A command granted without a scope gives an empty list, which is different from a refusal.
    EXPECT_TRUE(grant.allow(QStringLiteral("main"), QStringLiteral("plugin:sql|load"))->isEmpty());
}

TEST(PermissionsDocument, RefusesRepeatedCommandsAndMissingWindows)
{
    // Naming `load` twice refuses the whole document; the repeat is not merged silently.
    const auto repeated = Permissions::fromJson(
        QJsonDocument::fromJson(R"({"windows":["main"],"commands":{"sql":["load","load"]}})").object());
    EXPECT_FALSE(repeated.has_value());
    // Without `windows` the grant would belong to no window, so the document is refused instead of
    // being read as a grant for all or none.
    const auto noWindow =
        Permissions::fromJson(QJsonDocument::fromJson(R"({"commands":{"sql":["load"]}})").object());
    EXPECT_FALSE(noWindow.has_value());
}

} // namespace
