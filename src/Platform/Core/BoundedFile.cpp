/*
 * Opens a path, judges the open descriptor and, when the content is wanted, reads it to its end
 * under a size cap. Checking the descriptor rather than the path means the file checked is the
 * file read, even if the path is replaced meanwhile. Reading and the readability test share this
 * check, so they accept the same files.
 */
#include "Platform/Core/BoundedFile.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BoundedFile {

namespace {

// Either fd is open and the caller must close it, or fd is -1 and failure tells why.
struct Opened {
    int fd = -1;
    Result failure; // status read when the file may be read
    qint64 size = 0;
};

Opened openChecked(const QByteArray& encodedPath, qint64 sizeLimit) {
    Opened opened;
    // Non-blocking, so that opening a FIFO returns at once instead of waiting for a writer.
    opened.fd = ::open(encodedPath.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (opened.fd < 0) {
        const int error = errno;
        // Only ENOENT counts as missing; a denied path, for example, is unreadable.
        if (error == ENOENT)
            opened.failure = {Result::Status::missing, {}, {}};
        else
            opened.failure = {Result::Status::unreadable, {}, QString::fromLocal8Bit(std::strerror(error))};
        return opened;
    }
    struct stat info {};
    if (::fstat(opened.fd, &info) != 0) {
        opened.failure = {Result::Status::unreadable, {}, QString::fromLocal8Bit(std::strerror(errno))};
    } else if (!S_ISREG(info.st_mode)) {
        opened.failure = {Result::Status::unreadable, {}, QStringLiteral("not a regular file")};
    } else if (info.st_size > sizeLimit) {
        opened.failure = {Result::Status::unreadable,
                          {},
                          QStringLiteral("larger than %1 MiB").arg(sizeLimit / (1024 * 1024))};
    } else {
        opened.failure.status = Result::Status::read;
        opened.size = info.st_size;
        return opened;
    }
    ::close(opened.fd);
    opened.fd = -1;
    return opened;
}

} // namespace

Result read(const QByteArray& encodedPath, qint64 sizeLimit) {
    Opened opened = openChecked(encodedPath, sizeLimit);
    if (opened.fd < 0)
        return opened.failure;
    Result result;
    result.status = Result::Status::read;
    // Sized from the file, yet read until its end: it may grow under us, never past the cap.
    result.data.resize(qsizetype(opened.size));
    qsizetype done = 0;
    for (;;) {
        // A full buffer does not prove the end of the file, and a read of zero bytes would look
        // like one, so the buffer grows first. It stops at sizeLimit + 1, and that extra byte
        // reveals an overrun: with a limit of 100 and a file of 100 bytes it grows to 101 and the
        // next read returns 0; had the file grown, done would reach 101 and the loop would end.
        if (done == result.data.size()) {
            if (done > sizeLimit)
                break;
            result.data.resize(std::min<qsizetype>(done + 64 * 1024, qsizetype(sizeLimit) + 1));
        }
        const ssize_t n = ::read(opened.fd, result.data.data() + done, size_t(result.data.size() - done));
        // A signal interrupted the read before any byte arrived; done is unchanged, so the same
        // read is repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result = {Result::Status::unreadable, {}, QString::fromLocal8Bit(std::strerror(errno))};
            ::close(opened.fd);
            return result;
        }
        if (n == 0)
            break;
        done += n;
    }
    ::close(opened.fd);
    if (done > sizeLimit)
        return {Result::Status::unreadable,
                {},
                QStringLiteral("larger than %1 MiB").arg(sizeLimit / (1024 * 1024))};
    // Drops the tail that was allocated but never filled.
    result.data.truncate(done);
    return result;
}

Result read(const QString& path, qint64 sizeLimit) {
    return read(QFile::encodeName(path), sizeLimit);
}

bool isAbsentOrReadable(const QString& path, qint64 sizeLimit) {
    Opened opened = openChecked(QFile::encodeName(path), sizeLimit);
    if (opened.fd >= 0)
        ::close(opened.fd);
    // Decided by open and fstat alone; no content is read.
    return opened.failure.status != Result::Status::unreadable;
}

} // namespace BoundedFile
