#pragma once
// The catalogues built into the binary: Vantrel's own and Qt's, in the language the system
// locale asks for (LANGUAGE, then LC_ALL, LC_MESSAGES, LANG), else English's plural forms.

class QCoreApplication;
class QLocale;

namespace Translations {

// Installs the catalogues for locale (the system's by default) on app; false when Vantrel has
// none for its language, and English is installed.
bool install(QCoreApplication& app);
bool install(QCoreApplication& app, const QLocale& locale);
// Removes what install put in place, so a test can switch languages.
void uninstall(QCoreApplication& app);

} // namespace Translations
