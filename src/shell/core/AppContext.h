// The compiled-in configuration of the program, read once at start and
// immutable afterwards: identity, the main window, the page's security
// policy, the asset scope, plugin settings, the permission grant and the
// embedded page files.
#pragma once

#include "Permissions.h"
#include "Result.h"
#include "../assets/EmbeddedAsset.h"

#include <QImage>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

struct WindowConfig {
    QString label;
    QString url;          // document among the embedded files
    QString title;
    int width = 0;
    int height = 0;
    int minWidth = 0;
    int minHeight = 0;
    bool dragDropEnabled = false;
};

struct SemanticVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;
    static Result<SemanticVersion> parse(const QString &text);
};

struct AppContext {
    QString productName;
    QString version;
    SemanticVersion packageVersion;
    QString identifier;
    WindowConfig window;
    QString releasePolicy;       // content-security policy of the embedded page
    QString developmentPolicy;   // ... when the development server serves it
    QUrl devUrl;
    QStringList assetScope;      // patterns; "$APPDATA" is the app's data folder
    QStringList bundleIcons;
    QJsonObject pluginSettings;  // by plugin name
    QImage windowIcon;
    Permissions permissions;
    EmbeddedAssets assets;

    // Builds the context from the configuration and grant documents.
    static Result<AppContext> fromDocuments(const QByteArray &config, const QByteArray &grant,
                                            const QByteArray &windowIconPng, EmbeddedAssets assets);
};
