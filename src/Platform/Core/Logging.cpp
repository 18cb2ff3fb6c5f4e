/*
 * Defines the category objects that the header's declarations refer to.
 */
#include "Platform/Core/Logging.h"

Q_LOGGING_CATEGORY(lcCache, "vantrel.cache")
Q_LOGGING_CATEGORY(lcUserDefaults, "vantrel.userdefaults")
Q_LOGGING_CATEGORY(lcNotifications, "vantrel.notifications")
