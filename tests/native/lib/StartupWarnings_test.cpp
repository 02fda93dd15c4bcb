// Building the plugins happens before the application object exists; it must
// not leave Qt warnings (a connection to a missing object) on every start.
#include "lib/Startup.h"

#include <QCoreApplication>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

QStringList g_messages;

void keep(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_messages.append(message);
}

TEST(StartupWarnings, BuildingTheStandardPluginsBeforeTheApplicationWarnsOfNothing)
{
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    g_messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keep);
    {
        const auto plugins = standardPlugins();
        EXPECT_FALSE(plugins.empty());
    }
    qInstallMessageHandler(previous);
    EXPECT_EQ(g_messages, QStringList{});
}

} // namespace
