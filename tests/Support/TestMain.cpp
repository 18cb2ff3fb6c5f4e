#include "Platform/UI/Translations.h"

#include <QApplication>
#include <QLocale>
#include <gtest/gtest.h>

// Every test binary gets a QApplication (offscreen under ctest) so event loops, widgets and
// D-Bus all work the way they do in the app.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel"));
    QApplication::setOrganizationName(QStringLiteral("Vantrel"));
    // English as the app shows it, whatever the machine's locale: with its plural forms.
    Translations::install(app, QLocale(QLocale::English, QLocale::UnitedStates));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
