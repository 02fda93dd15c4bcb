// The main window's state survives a close: written on close, restored when
// the next window is created, and never placed where it cannot be reached.
#include "shell/core/App.h"
#include "shell/windowstate/WindowState.h"
#include "shell/windowstate/WindowStatePlugin.h"
#include "lib/Startup.h"

#include "ShellApplication.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QJsonDocument>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <gtest/gtest.h>

namespace {

// Checks how a saved window geometry is judged, stored and put back. The placement tests work on
// plain rectangles and need no real screen: one finds the screen that still shows the title area,
// one fits the geometry onto a screen. The plugin tests run the whole path through a JSON file in
// a temporary configuration home, where closing one window writes the entry and windowCreated on
// the next reads it.
struct PlacementCase {
    QRect saved;
    std::optional<QRect> screen;
};

// A window at x -1300 with width 1400 covers columns -1300 to 99, so 100 of them lie on the first
// screen; at -1400 its last column is -1 and none do. At y 1075 just the rows 1075 to 1079 remain
// above the bottom edge, too few for the title. The second screen ends at column 3199, so x 4000
// is beyond both.
TEST(WindowStatePlacement, KeepsThePositionOnlyWhereTheTitleAreaShows)
{
    const QRect first(0, 0, 1920, 1080);
    const QRect second(1920, 0, 1280, 1024);
    const QList<QRect> screens{first, second};
    const PlacementCase cases[] = {
        {QRect(100, 80, 1440, 900), first},
        {QRect(2000, 100, 1000, 700), second},
        {QRect(-1300, 50, 1400, 800), first},           // 100 pixels still show
        {QRect(-1400, 50, 1400, 800), std::nullopt},    // left of every screen
        {QRect(500, 1075, 1000, 700), std::nullopt},    // title below the bottom edge
        {QRect(4000, 100, 1000, 700), std::nullopt},    // a screen that is gone
    };
    for (const PlacementCase &c : cases) {
        WindowState state;
        state.geometry = c.saved;
        EXPECT_EQ(state.screenShowingTitle(screens), c.screen) << c.saved.x() << "," << c.saved.y();
    }
}

struct FitCase {
    QRect saved;
    QRect area;
    QRect placed;
};

// The size is cut first, then the position moved by no more than needed. In the fourth row the
// width 1000 fits into 1280, so x goes from 700 to 280, where the right edges meet; the height 700
// is cut to 696 and y goes from 30 to 24, the top of the area. In the third, 100 + 1100 stays
// within 1280 and x is kept.
TEST(WindowStatePlacement, ARememberedSizeIsBoundedByTheScreenAndMovedOntoIt)
{
    const FitCase cases[] = {
        {QRect(40, 60, 1200, 800), QRect(0, 0, 1920, 1080), QRect(40, 60, 1200, 800)},     // fits: kept
        {QRect(40, 60, 1440, 900), QRect(0, 0, 1280, 720), QRect(0, 0, 1280, 720)},        // larger than the screen
        {QRect(100, 50, 1100, 900), QRect(0, 0, 1280, 720), QRect(100, 0, 1100, 720)},     // only too tall
        {QRect(700, 30, 1000, 700), QRect(0, 24, 1280, 696), QRect(280, 24, 1000, 696)},   // below a top panel
        {QRect(2000, 100, 1440, 1100), QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 1024)},
    };
    for (const FitCase &c : cases) {
        WindowState state;
        state.geometry = c.saved;
        EXPECT_EQ(state.placedOn(c.area), c.placed) << c.saved.x() << "," << c.saved.width();
    }
}

// Width and height are bounded apart from each other: on 1600 by 860 the width 1440 stays and the
// height drops from 900 to 860. An empty area sets no bound, or the window would come out with no
// size.
TEST(WindowStatePlacement, TheFirstSizeIsTheWantedOneWhereItFits)
{
    EXPECT_EQ(sizeWithin(QSize(1440, 900), QRect(0, 0, 1920, 1080)), QSize(1440, 900));
    EXPECT_EQ(sizeWithin(QSize(1440, 900), QRect(0, 0, 1280, 720)), QSize(1280, 720));
    EXPECT_EQ(sizeWithin(QSize(1440, 900), QRect(0, 0, 1600, 860)), QSize(1440, 860));
    EXPECT_EQ(sizeWithin(QSize(1440, 900), QRect()), QSize(1440, 900));
}

TEST(WindowStateFile, RefusesEntriesWithoutAUsableGeometry)
{
    EXPECT_FALSE(WindowState::fromJson(QJsonDocument::fromJson(R"({"x": 1, "y": 2, "width": 0, "height": 5})").object()));
    // A missing y is refused, not read as 0.
    EXPECT_FALSE(WindowState::fromJson(QJsonDocument::fromJson(R"({"x": 1, "width": 10, "height": 5})").object()));
    const auto state = WindowState::fromJson(
        QJsonDocument::fromJson(R"({"x": 1, "y": 2, "width": 10, "height": 5, "maximized": true, "decorated": false})").object());
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->geometry, QRect(1, 2, 10, 5));
    // The entry names neither visible nor fullscreen, so this also fixes their defaults: shown,
    // and not full screen.
    EXPECT_TRUE(state->maximized && !state->decorated && state->visible && !state->fullscreen);
}

// A fresh configuration home and the program's context, as the window state plugin sees them at start.
class WindowStatePluginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureShellApplication();
        ASSERT_TRUE(home.isValid());
        // Set before the context is built, so that the state file lands in this test's own
        // directory, where stateFile() looks for it.
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
        auto context = buildAppContext();
        ASSERT_TRUE(context.has_value());
        // The App gets no plugins: the tests make their own WindowStatePlugin and call
        // windowCreated directly.
        app.emplace(std::move(*context), std::vector<std::unique_ptr<Plugin>>{}, nullptr);
    }

    QString stateFile() const { return home.filePath(QStringLiteral("com.nubro.corvik-note/.window-state.json")); }

    // Declared before app, so the directory is removed after the App is destroyed.
    QTemporaryDir home;
    std::optional<App> app;
};

TEST_F(WindowStatePluginTest, StateWrittenOnCloseIsRestoredNextTime)
{

    {
        // The inner scope destroys window and plugin before the file is read, which leaves the
        // second pair nothing but the file to restore from.
        QMainWindow window;
        WindowStatePlugin plugin;
        plugin.windowCreated(*app, window);
        window.setGeometry(120, 140, 500, 400);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.close();
    }
    QFile file(stateFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("main")).toObject();
    EXPECT_EQ(saved.value(QStringLiteral("width")).toInt(), 500);
    EXPECT_EQ(saved.value(QStringLiteral("height")).toInt(), 400);
    EXPECT_TRUE(saved.value(QStringLiteral("visible")).toBool());
    EXPECT_TRUE(saved.value(QStringLiteral("decorated")).toBool());

    QMainWindow next;
    WindowStatePlugin plugin;
    plugin.windowCreated(*app, next);
    EXPECT_EQ(next.size(), QSize(500, 400));
    // Compared with the saved position, not with 120 and 140, because a window manager may move a
    // window when it is shown.
    EXPECT_EQ(next.geometry().topLeft(), QPoint(saved.value(QStringLiteral("x")).toInt(), saved.value(QStringLiteral("y")).toInt()));
}

TEST_F(WindowStatePluginTest, ASizeRememberedFromALargerScreenIsBoundedByThisOne)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The file cannot be opened for writing unless its directory exists.
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("com.nubro.corvik-note")));
    QFile file(stateFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QJsonObject saved{{QStringLiteral("x"), area.x() + 40},
                            {QStringLiteral("y"), area.y() + 60},
                            {QStringLiteral("width"), area.width() + 300},
                            {QStringLiteral("height"), area.height() + 200}};
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("main"), saved}}).toJson());
    file.close();

    QMainWindow window;
    WindowStatePlugin plugin;
    plugin.windowCreated(*app, window);
    // Both sizes exceed the area, by 300 and 200 pixels, so the window fills it and the offsets of
    // 40 and 60 are given up.
    EXPECT_EQ(window.geometry(), area);
}

} // namespace
