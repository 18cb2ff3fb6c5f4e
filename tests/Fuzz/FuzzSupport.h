#pragma once
// Shared by the fuzz targets. An AppError (DecodingError above all) is the right answer to bad
// bytes; any other exception, a crash or a broken invariant is a finding.

#include "Platform/Core/Errors.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace fuzz {

inline QByteArray bytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Aborts, so that libFuzzer keeps the input as a reproducer. The detail is fuzz data only.
[[noreturn]] inline void fail(const char* invariant, const QString& detail = {}) {
    std::fprintf(stderr, "\n*** invariant broken: %s\n%s\n", invariant, detail.toUtf8().constData());
    std::fflush(stderr);
    std::abort();
}

inline void check(bool holds, const char* invariant) {
    if (!holds)
        fail(invariant);
}

// The detail is only built when the invariant is broken: it runs for every input.
template <typename Detail> void check(bool holds, const char* invariant, Detail detail) {
    if (!holds)
        fail(invariant, detail());
}

// The decoder's answer, or none when it refused the input with one of our own errors.
template <typename Decode> auto attempt(Decode decode) -> std::optional<decltype(decode())> {
    try {
        return decode();
    } catch (const AppError&) {
        return std::nullopt;
    }
}

// For a step that must succeed: our own error here is a finding too.
template <typename Step> auto mustSucceed(const char* invariant, Step step) -> decltype(step()) {
    try {
        return step();
    } catch (const AppError& error) {
        fail(invariant, error.description());
    }
}

} // namespace fuzz
