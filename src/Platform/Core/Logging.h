#pragma once
// The logging categories of failures nobody waits for (a background write, a notification that
// could not be posted): QT_LOGGING_RULES="vantrel.*=true" shows them all.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcCache)
Q_DECLARE_LOGGING_CATEGORY(lcUserDefaults)
Q_DECLARE_LOGGING_CATEGORY(lcNotifications)
