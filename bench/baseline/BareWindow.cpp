// The start-up floor: a Qt Widgets program that shows one window of the panel's width with a
// few labels, and nothing else.

#include "FirstPaintProbe.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedWidth(410);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Bare window")));
    layout->addWidget(new QLabel(QStringLiteral("A floor for start-up")));
    FirstPaintProbe::installIfRequested(&window);
    window.show();
    return app.exec();
}
