#include "WindowStatePlugin.h"

#include "WindowState.h"
#include "../core/App.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QMainWindow>
#include <QSaveFile>
#include <QScreen>
#include <QStandardPaths>

#include <cstdio>

namespace {

QJsonObject readStates(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(in.readAll()).object();
}

} // namespace

void WindowStatePlugin::windowCreated(App &app, QMainWindow &window)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty())
        return;
    m_file = base + QLatin1Char('/') + app.context().identifier + QStringLiteral("/.window-state.json");
    m_label = app.context().window.label;
    m_window = &window;

    if (const auto state = WindowState::fromJson(readStates(m_file).value(m_label).toObject())) {
        QList<QRect> screens;
        for (const QScreen *screen : QGuiApplication::screens())
            screens.append(screen->availableGeometry());
        // A size remembered from a larger screen is bounded by the screen the window opens on.
        if (const auto screen = state->screenShowingTitle(screens))
            window.setGeometry(state->placedOn(*screen));
        else
            window.resize(sizeWithin(state->geometry.size(), window.screen()->availableGeometry()));
        window.setWindowFlag(Qt::FramelessWindowHint, !state->decorated);
        Qt::WindowStates flags = Qt::WindowNoState;
        if (state->maximized)
            flags |= Qt::WindowMaximized;
        if (state->fullscreen)
            flags |= Qt::WindowFullScreen;
        window.setWindowState(flags);
        if (!state->visible)
            window.hide();
    }
    window.installEventFilter(this);
    // Quitting without a close (a restart, the session ending) saves as well.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (m_window && m_window->isVisible())
            save();
    });
}

bool WindowStatePlugin::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close)
        save();
    return false;
}

void WindowStatePlugin::save()
{
    if (!m_window || m_file.isEmpty())
        return;
    const Qt::WindowStates flags = m_window->windowState();
    WindowState state;
    state.maximized = flags.testFlag(Qt::WindowMaximized);
    state.fullscreen = flags.testFlag(Qt::WindowFullScreen);
    state.geometry = m_window->geometry();
    if ((state.maximized || state.fullscreen) && !m_window->normalGeometry().isEmpty())
        state.geometry = m_window->normalGeometry();
    state.visible = m_window->isVisible();
    state.decorated = !m_window->windowFlags().testFlag(Qt::FramelessWindowHint);

    // Entries of other windows stay as they are.
    QJsonObject states = readStates(m_file);
    states.insert(m_label, state.toJson());
    QDir().mkpath(QFileInfo(m_file).absolutePath());
    QSaveFile out(m_file);
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(states).toJson()) < 0 || !out.commit())
        std::fprintf(stderr, "[window-state] %s could not be written: %s\n", qPrintable(m_file),
                     qPrintable(out.errorString()));
}
