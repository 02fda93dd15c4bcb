#include "SecretsPlugin.h"

#include "../core/App.h"

Result<> SecretsPlugin::setup(App &app)
{
    // The key file itself is made on first use.
    const QString dir = app.dataDir();
    m_protector = std::make_unique<SecretProtector>(
        dir.isEmpty() ? QString() : dir + QLatin1Char('/') + QLatin1String(kKeyFileName));
    return {};
}

bool SecretsPlugin::invoke(const QString &command, const CommandCall &call)
{
    const bool protect = command == QLatin1String("protect");
    if (!protect && command != QLatin1String("unprotect"))
        return false;
    const auto value = call.text(QStringLiteral("value"));
    if (!value) {
        call.respond(fail(value.error()));
        return true;
    }
    const auto answer = protect ? m_protector->protect(*value) : m_protector->unprotect(*value);
    call.respond(answer ? Result<Answer>(Answer(QJsonValue(*answer))) : fail(answer.error()));
    return true;
}
