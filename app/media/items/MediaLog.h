// The logging category of the pipeline (kelvane.media), and the clean-up of files the
// pipeline leaves behind. Its lines go through Qt's message handler (standard error
// unless the application installs another).
//
// A log line is the pipeline's channel for what no item, window or caller can show: a
// clean-up that could not remove an intermediate file, a reason a caller gets only as
// a plain false. It names what, where and why.
#pragma once

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcMedia)

// Removes what is at `path` (a file, a link, a folder with its contents) when something
// is there. True when nothing is left; a removal that fails is a warning line naming
// `what`, the path and the reason, and false.
bool removeLeftover(const QString& path, const char* what);
