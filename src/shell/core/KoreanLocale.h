// The program's interface is Korean only, so the platform layer is Korean too,
// whatever the system's own locale: Qt's dialogs and their buttons, and the web
// engine (its date and time fields, number formats, its own texts and the
// languages it asks servers for) read as on a Korean system.
#pragma once

#include <QStringList>

class QCoreApplication;

// Makes Korean (South Korea) the default locale. Must run before the web
// engine starts: it takes its language from the default locale then.
void useKoreanLocale();

// Loads Qt's own Korean translations (Debian's qt6-translations-l10n) into
// the application; answers the catalogues that were not found.
QStringList installKoreanTranslations(QCoreApplication &application);

// The Accept-Language of the web engine's requests, which is also the page's
// navigator.languages.
inline constexpr char kAcceptLanguage[] = "ko-KR,ko";
