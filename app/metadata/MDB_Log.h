// The logging category of the metadata library. Its lines go through Qt's message
// handler (standard error unless the application installs another).
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcMetadata)
