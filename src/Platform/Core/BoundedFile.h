#pragma once
// Reading a whole file of ours that something else may have replaced: a FIFO would block the
// read for good, a device or a huge file would fill memory. Only a regular file up to a size
// cap is read; plain system calls only, so workers may use it before the application exists.

#include <QByteArray>
#include <QString>

namespace BoundedFile {

// Far above any file the app writes (the cache of 40,000 deployments is about 20 MiB).
inline constexpr qint64 maximumSize = 64 * 1024 * 1024;

struct Result {
    enum class Status { read, missing, unreadable };
    Status status = Status::missing;
    QByteArray data; // when read
    QString problem; // when unreadable: why, for a message
};

// Opens without blocking, checks the type after opening, reads at most maximumSize bytes.
Result read(const QByteArray& encodedPath, qint64 sizeLimit = maximumSize);
Result read(const QString& path, qint64 sizeLimit = maximumSize);

// Missing, or a regular file within the cap: what read() would take.
bool isAbsentOrReadable(const QString& path, qint64 sizeLimit = maximumSize);

} // namespace BoundedFile
