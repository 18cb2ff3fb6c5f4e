// A tray host that only registers items and never asks them anything, so that the idle
// benchmark counts the wake-ups of the program under test and not those of a host polling it.
// Prints "ready", then "tray-item NAME" for each item that registers.

#include "StatusNotifierWatcher.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    StatusNotifierWatcher watcher(bus);
    if (!bus.isConnected() || !watcher.registerService()) {
        std::fprintf(stderr, "bench_tray_host: no session bus, or a tray host is already running\n");
        return 1;
    }
    QObject::connect(&watcher, &StatusNotifierWatcher::StatusNotifierItemRegistered, [](const QString& item) {
        std::printf("tray-item %s\n", qPrintable(item));
        std::fflush(stdout);
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
