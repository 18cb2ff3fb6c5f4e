/*
 * Collects a tray item's names, tooltip and icon into one snapshot through blocking property
 * reads. readTrayItem() splits the item into service and path, fetches the properties one by one
 * and unpacks the structured ones by hand. A property that cannot be read leaves its fields empty,
 * so callers check the fields, not an error code.
 */
#include "TrayItemReader.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QFileInfo>
#include <QtEndian>

namespace {

struct Pixmap {
    int width = 0;
    int height = 0;
    QByteArray data;
};

// Gives an invalid QVariant on an error reply or after 3 seconds without one. That reads as an
// empty string or fails canConvert(), so callers need no extra check. The calling thread waits
// meanwhile.
QVariant property(QDBusConnection& bus, const QString& service, const QString& path, const QString& name) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.kde.StatusNotifierItem") << name;
    const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

// Reads must follow the a(iiay) layout exactly, with begin and end calls paired. Afterwards arg
// stands just behind the array, ready for the next field.
QList<Pixmap> readPixmaps(const QDBusArgument& arg) {
    QList<Pixmap> list;
    arg.beginArray();
    while (!arg.atEnd()) {
        Pixmap p;
        arg.beginStructure();
        arg >> p.width >> p.height >> p.data;
        arg.endStructure();
        list.append(p);
    }
    arg.endArray();
    return list;
}

QImage toImage(const Pixmap& p) {
    // Guards the loop below against reading past the data: 22 x 22 pixels need 1936 bytes at 4
    // bytes each.
    if (p.width <= 0 || p.height <= 0 || p.data.size() < p.width * p.height * 4)
        return {};
    QImage image(p.width, p.height, QImage::Format_ARGB32);
    // The bytes of a pixel come as A, R, G, B, so FF 10 20 30 has to become 0xFF102030 on any
    // machine.
    const auto* src = reinterpret_cast<const quint32*>(p.data.constData());
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            image.setPixel(x, y, qFromBigEndian(src[y * p.width + x])); // network byte order
    return image;
}

} // namespace

TrayItemSnapshot readTrayItem(QDBusConnection bus, const QString& item) {
    // ":1.42/StatusNotifierItem" splits into ":1.42" and "/StatusNotifierItem". The second section
    // runs to the end, so longer paths keep their inner slashes.
    const QString service = item.section(u'/', 0, 0);
    const QString path = u'/' + item.section(u'/', 1);
    TrayItemSnapshot s;
    s.iconName = property(bus, service, path, QStringLiteral("IconName")).toString();
    s.iconThemePath = property(bus, service, path, QStringLiteral("IconThemePath")).toString();

    const QVariant toolTip = property(bus, service, path, QStringLiteral("ToolTip"));
    if (toolTip.canConvert<QDBusArgument>()) {
        // (s a(iiay) s s): icon name, icon pixmaps, title, text
        const QDBusArgument arg = toolTip.value<QDBusArgument>();
        QString iconName;
        arg.beginStructure();
        arg >> iconName;
        // The result is dropped; the call is needed to move past the pixmaps to the title.
        readPixmaps(arg);
        arg >> s.toolTipTitle >> s.toolTipText;
        arg.endStructure();
    }

    const QVariant pixmaps = property(bus, service, path, QStringLiteral("IconPixmap"));
    if (pixmaps.canConvert<QDBusArgument>()) {
        const QList<Pixmap> list = readPixmaps(pixmaps.value<QDBusArgument>());
        // Points into list, which has to stay in scope until the image is made. Of equal widths
        // the first one wins.
        const Pixmap* best = nullptr;
        for (const auto& p : list)
            if (!best || p.width > best->width)
                best = &p;
        if (best)
            s.icon = toImage(*best);
    }
    // Also reached when the pixmap data was too short. IconName is tried as a file path first,
    // then as a name: "/tmp/t" and "app" give "/tmp/t/app.png".
    if (s.icon.isNull() && !s.iconName.isEmpty()) {
        // Qt may hand the icon over as a file in a theme path of its own.
        for (const QString& candidate :
             {s.iconName, s.iconThemePath + u'/' + s.iconName + QStringLiteral(".png")})
            if (QFileInfo::exists(candidate) && s.icon.load(candidate))
                break;
    }
    return s;
}
