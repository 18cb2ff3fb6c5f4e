// One launch as main() makes it, reduced to the single-instance claim, so a test can start many
// at the same moment.
// usage: vantrel_instance_probe APP_ID MESSAGE
// The owner prints "owner", then every message it receives, one a line, and ends on "quit";
// a launch that handed its message over prints "handed over" and exits 0; one that could do
// neither exits 1.

#include "App/SingleInstance.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: vantrel_instance_probe APP_ID MESSAGE\n");
        return 2;
    }
    SingleInstance instance(args.at(1));
    switch (instance.claim(args.at(2).toUtf8())) {
    case SingleInstance::Claim::handedOver:
        std::printf("handed over\n");
        return 0;
    case SingleInstance::Claim::failed:
        return 1;
    case SingleInstance::Claim::owner:
        break;
    }
    std::printf("owner\n");
    std::fflush(stdout);
    QObject::connect(&instance, &SingleInstance::messageReceived, &app, [](const QByteArray& message) {
        std::printf("%s\n", message.constData());
        std::fflush(stdout);
        if (message == "quit")
            QCoreApplication::quit();
    });
    return app.exec();
}
