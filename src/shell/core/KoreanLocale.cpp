#include "KoreanLocale.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

void useKoreanLocale()
{
    QLocale::setDefault(QLocale(QLocale::Korean, QLocale::SouthKorea));
}

QStringList installKoreanTranslations(QCoreApplication &application)
{
    // "qt" gathers the catalogues of Qt's modules (dialogs, buttons); the web
    // engine's own texts (its context menu) have their own.
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    QStringList missing;
    for (const QString &catalogue : {QStringLiteral("qt"), QStringLiteral("qtwebengine")}) {
        auto *translator = new QTranslator(&application);
        if (translator->load(QLocale(QLocale::Korean), catalogue, QStringLiteral("_"), folder)) {
            application.installTranslator(translator);
        } else {
            delete translator;
            missing.append(catalogue + QStringLiteral("_ko"));
        }
    }
    return missing;
}
