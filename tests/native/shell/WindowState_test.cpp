// The main window's state survives a close: written on close, restored when
// the next window is created, and never placed where it cannot be reached.
#include "shell/core/App.h"
#include "shell/windowstate/WindowState.h"
#include "shell/windowstate/WindowStatePlugin.h"
#include "lib/Startup.h"

#include "ShellApplication.h"

#include <QFile>
#include <QJsonDocument>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct PlacementCase {
    QRect saved;
    bool fits;
};

TEST(WindowStatePlacement, KeepsThePositionOnlyWhereTheTitleAreaShows)
{
    const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    const PlacementCase cases[] = {
        {QRect(100, 80, 1440, 900), true},
        {QRect(2000, 100, 1000, 700), true},      // on the second screen
        {QRect(-1300, 50, 1400, 800), true},      // 100 pixels still show
        {QRect(-1400, 50, 1400, 800), false},     // left of every screen
        {QRect(500, 1075, 1000, 700), false},     // title below the bottom edge
        {QRect(4000, 100, 1000, 700), false},     // a screen that is gone
    };
    for (const PlacementCase &c : cases) {
        WindowState state;
        state.geometry = c.saved;
        EXPECT_EQ(state.positionFits(screens), c.fits) << c.saved.x() << "," << c.saved.y();
    }
}

TEST(WindowStateFile, RefusesEntriesWithoutAUsableGeometry)
{
    EXPECT_FALSE(WindowState::fromJson(QJsonDocument::fromJson(R"({"x": 1, "y": 2, "width": 0, "height": 5})").object()));
    EXPECT_FALSE(WindowState::fromJson(QJsonDocument::fromJson(R"({"x": 1, "width": 10, "height": 5})").object()));
    const auto state = WindowState::fromJson(
        QJsonDocument::fromJson(R"({"x": 1, "y": 2, "width": 10, "height": 5, "maximized": true, "decorated": false})").object());
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->geometry, QRect(1, 2, 10, 5));
    EXPECT_TRUE(state->maximized && !state->decorated && state->visible && !state->fullscreen);
}

TEST(WindowStatePlugin, StateWrittenOnCloseIsRestoredNextTime)
{
    ensureShellApplication();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    auto context = buildAppContext();
    ASSERT_TRUE(context.has_value());
    App app(std::move(*context), {}, nullptr);

    {
        QMainWindow window;
        WindowStatePlugin plugin;
        plugin.windowCreated(app, window);
        window.setGeometry(120, 140, 1100, 760);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.close();
    }
    QFile file(home.filePath(QStringLiteral("com.nubro.corvik-note/.window-state.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("main")).toObject();
    EXPECT_EQ(saved.value(QStringLiteral("width")).toInt(), 1100);
    EXPECT_EQ(saved.value(QStringLiteral("height")).toInt(), 760);
    EXPECT_TRUE(saved.value(QStringLiteral("visible")).toBool());
    EXPECT_TRUE(saved.value(QStringLiteral("decorated")).toBool());

    QMainWindow next;
    WindowStatePlugin plugin;
    plugin.windowCreated(app, next);
    EXPECT_EQ(next.size(), QSize(1100, 760));
    EXPECT_EQ(next.geometry().topLeft(), QPoint(saved.value(QStringLiteral("x")).toInt(), saved.value(QStringLiteral("y")).toInt()));
}

} // namespace
