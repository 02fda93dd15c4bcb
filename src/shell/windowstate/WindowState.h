// What is kept of a window between runs: its normal geometry, maximised,
// visible, decorations and full screen, as one entry of ".window-state.json".
#pragma once

#include <QJsonObject>
#include <QList>
#include <QRect>

#include <optional>

struct WindowState {
    QRect geometry;          // the normal (not maximised) client area
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;

    QJsonObject toJson() const;
    // Nothing when the entry is not a usable state.
    static std::optional<WindowState> fromJson(const QJsonObject &entry);

    // Where to put the window among the screens' areas: the saved geometry
    // when enough of its title area shows on one of them (answered), else
    // only the saved size (the system places it).
    std::optional<QRect> screenShowingTitle(const QList<QRect> &screens) const;

    // The saved geometry on a screen's area: no larger than it, and moved
    // just enough to lie inside it.
    QRect placedOn(const QRect &area) const;
};

// A window size that fits a screen's available area: `wanted` where it fits,
// else as much of it as the area holds.
QSize sizeWithin(const QSize &wanted, const QRect &area);
