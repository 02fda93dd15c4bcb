// Per-user protection of secret settings for the page ("plugin:secrets|...").
// The page has no other way to it: none of the program's own commands offers it.
//
//   protect {value}   -> the protected form of value
//   unprotect {value} -> the plain value (a value never protected comes back as it is)
#pragma once

#include "SecretProtector.h"
#include "../core/Plugin.h"

#include <memory>

class SecretsPlugin : public Plugin {
public:
    // The key lives in the application data folder.
    static constexpr char kKeyFileName[] = "secret.key";

    QString name() const override { return QStringLiteral("secrets"); }
    Result<> setup(App &app) override;
    bool invoke(const QString &command, const CommandCall &call) override;

private:
    std::unique_ptr<SecretProtector> m_protector;
};
