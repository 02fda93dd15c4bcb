// Start-up ends the process with 101 after a fatal failure, with its message.
#include "lib/Startup.h"

#include <gtest/gtest.h>

namespace {

Result<AppContext> brokenContext()
{
    return fail(QStringLiteral("broken constant"));
}

class FailingPlugin : public Plugin {
public:
    QString name() const override { return QStringLiteral("sql"); }
    Result<> setup(App &) override { return fail(QStringLiteral("migration 3 was changed")); }
    bool invoke(const QString &, const CommandCall &) override { return false; }
};

std::vector<std::unique_ptr<Plugin>> failingPlugins()
{
    std::vector<std::unique_ptr<Plugin>> plugins;
    plugins.push_back(std::make_unique<FailingPlugin>());
    return plugins;
}

TEST(StartupDeathTest, ContextThatCannotBeBuiltEndsWith101)
{
    EXPECT_EXIT(runApp(StartupParts{brokenContext, standardPlugins}), testing::ExitedWithCode(101),
                "creating the generated application context failed: broken constant");
}

TEST(StartupDeathTest, PluginSetupFailureEndsWith101)
{
    EXPECT_EXIT(std::exit(runApp(StartupParts{buildAppContext, failingPlugins})), testing::ExitedWithCode(101),
                "error while running the application: plugin sql: migration 3 was changed");
}

} // namespace
