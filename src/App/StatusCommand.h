#pragma once
// `vantrel status`: the running instance's state over the session bus, else the saved list, as
// one line, one JSON object or one waybar module object; with --watch, one more at every change.

#include "App/StatusReport.h"

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <optional>

namespace StatusCommand {

enum class Format { line, json, waybar };

struct Options {
    Format format = Format::line;
    bool watch = false;
    bool help = false;
};

// The arguments after "status". None, with the message in error, for anything it does not know.
std::optional<Options> parse(const QStringList& arguments, QString* error);
QString helpText();
// The text printed for a report, without the line break.
QString render(const StatusReport& report, Format format);

// The instance that owns serviceName on bus; none when nobody runs or it does not answer.
std::optional<StatusReport> fetchLive(const QDBusConnection& bus, const QString& serviceName);
// The cache file; none when there is none. Throws what the cache throws for a file it cannot read.
std::optional<StatusReport> fetchSaved(const QString& cachePath, Date now);

// The whole command, from main(): its own application object, exit code 0, 2 (bad arguments)
// or 3 (nothing to report).
int run(int argc, char** argv);

} // namespace StatusCommand
