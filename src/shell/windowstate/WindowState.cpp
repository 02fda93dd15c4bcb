#include "WindowState.h"

#include <algorithm>

QJsonObject WindowState::toJson() const
{
    return {
        {QStringLiteral("x"), geometry.x()},
        {QStringLiteral("y"), geometry.y()},
        {QStringLiteral("width"), geometry.width()},
        {QStringLiteral("height"), geometry.height()},
        {QStringLiteral("maximized"), maximized},
        {QStringLiteral("visible"), visible},
        {QStringLiteral("decorated"), decorated},
        {QStringLiteral("fullscreen"), fullscreen},
    };
}

std::optional<WindowState> WindowState::fromJson(const QJsonObject &entry)
{
    for (const char *key : {"x", "y", "width", "height"}) {
        if (!entry.value(QLatin1String(key)).isDouble())
            return std::nullopt;
    }
    WindowState state;
    state.geometry = QRect(entry.value(QStringLiteral("x")).toInt(), entry.value(QStringLiteral("y")).toInt(),
                           entry.value(QStringLiteral("width")).toInt(), entry.value(QStringLiteral("height")).toInt());
    if (state.geometry.width() <= 0 || state.geometry.height() <= 0)
        return std::nullopt;
    state.maximized = entry.value(QStringLiteral("maximized")).toBool(false);
    state.visible = entry.value(QStringLiteral("visible")).toBool(true);
    state.decorated = entry.value(QStringLiteral("decorated")).toBool(true);
    state.fullscreen = entry.value(QStringLiteral("fullscreen")).toBool(false);
    return state;
}

std::optional<QRect> WindowState::screenShowingTitle(const QList<QRect> &screens) const
{
    // A strip along the top where the title bar is: the part the user needs
    // to grab the window.
    const QRect titleArea(geometry.x(), geometry.y(), geometry.width(), 30);
    for (const QRect &screen : screens) {
        const QRect shown = screen.intersected(titleArea);
        if (shown.width() >= 100 && shown.height() >= 10)
            return screen;
    }
    return std::nullopt;
}

QRect WindowState::placedOn(const QRect &area) const
{
    const QSize size = sizeWithin(geometry.size(), area);
    const int x = std::clamp(geometry.x(), area.left(), area.left() + area.width() - size.width());
    const int y = std::clamp(geometry.y(), area.top(), area.top() + area.height() - size.height());
    return {QPoint(x, y), size};
}

QSize sizeWithin(const QSize &wanted, const QRect &area)
{
    // An empty area (no screen known) bounds nothing.
    return area.isEmpty() ? wanted : wanted.boundedTo(area.size());
}
