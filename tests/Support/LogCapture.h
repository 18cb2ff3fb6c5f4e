/*
 * Installs a process-wide Qt message handler for the object's lifetime, which keeps the text of
 * messages in the wanted category and passes the rest to the handler active before. A static
 * pointer leads the plain handler function back to the live object, and one mutex guards both that
 * pointer and the list.
 */
#pragma once
// Collects what is logged in one category while it lives, from any thread.

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace test {

class LogCapture {
public:
    explicit LogCapture(const char* category) : m_category(category) {
        QMutexLocker lock(&mutex());
        current() = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() {
        QMutexLocker lock(&mutex());
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList messages() const {
        QMutexLocker lock(&mutex());
        return m_messages;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        QMutexLocker lock(&mutex());
        LogCapture* self = current();
        if (self && context.category && qstrcmp(context.category, self->m_category) == 0)
            self->m_messages.append(message);
        else if (self && self->m_previous)
            self->m_previous(type, context, message);
    }
    static QMutex& mutex() {
        static QMutex instance;
        return instance;
    }
    static LogCapture*& current() {
        static LogCapture* instance = nullptr;
        return instance;
    }

    // Only the pointer is kept, so the string must outlive the capture, as a literal does.
    const char* m_category;
    QtMessageHandler m_previous = nullptr;
    QStringList m_messages;
};

} // namespace test
