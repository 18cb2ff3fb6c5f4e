#include "Platform/UI/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>
#include <vector>

namespace Translations {

namespace {

std::vector<std::unique_ptr<QTranslator>>& installed() {
    static std::vector<std::unique_ptr<QTranslator>> translators;
    return translators;
}

} // namespace

bool install(QCoreApplication& app) {
    return install(app, QLocale::system());
}

bool install(QCoreApplication& app, const QLocale& locale) {
    uninstall(app);
    auto own = std::make_unique<QTranslator>();
    // Tries each of the locale's UI languages in turn ("de_AT", then "de"), as the user ranked them.
    const bool found =
        own->load(locale, QStringLiteral("vantrel"), QStringLiteral("_"), QStringLiteral(":/i18n")) &&
        own->language() != QLatin1String("en");
    // The source texts are English; their catalogue only holds the singular of counted texts,
    // and serves every language Vantrel has no catalogue for.
    if (!found && !own->load(QStringLiteral(":/i18n/vantrel_en.qm")))
        return false;
    app.installTranslator(own.get());
    installed().push_back(std::move(own));
    if (!found)
        return false;
    // Qt's own texts (the standard context menus, the command line's help) from the system's
    // catalogues, where they are installed.
    auto qt = std::make_unique<QTranslator>();
    if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        app.installTranslator(qt.get());
        installed().push_back(std::move(qt));
    }
    return true;
}

void uninstall(QCoreApplication& app) {
    for (const auto& translator : installed())
        app.removeTranslator(translator.get());
    installed().clear();
}

} // namespace Translations
