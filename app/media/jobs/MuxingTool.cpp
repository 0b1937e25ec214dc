/*
 * Builds the muxing tool's command line, sorts the lines it prints, and tags its output again.
 * Progress lines and source warnings are told apart by two separate tests that share no state, so
 * a caller can try one after the other on the same line. The re-tag reports a failure only through
 * the item's warnings and status.
 */
#include "MuxingTool.h"

#include "EncodeStatusArea.h"
#include "ItemJob.h"
#include "MDI_Media.h"
#include "PipelineTagWriter.h"

#include <QRegularExpression>

namespace MuxingTool {

const char* const failedWarning = "An error has occurred during the muxing. The movie is not able to be processed.";
const char* const retagFailure =
    "The muxed file lacks some of its tags (the series description and the web database's ids): they could not be "
    "written into it.";

QStringList arguments(const MDI_Media& item, const QString& tool) {
    const QString destination = item.outPath();
    return {tool,
            QStringLiteral("-dest"),
            destination,
            QStringLiteral("-source"),
            MDI_Media::replaceM4vSuffix(destination, QStringLiteral(".tmp.m4v")),
            QStringLiteral("-video"),
            item.passthruSource(),
            QStringLiteral("-optimize")};
}

bool showProgressLine(EncodeStatusArea* area, const QString& line) {
    // "Muxing: 42.7%" gives group 1 "Muxing" and group 2 "42.7"; "Muxing:Started" leaves group 2
    // unset and fills group 3. The anchors reject a line with more text around it.
    static const QRegularExpression progress(
        QStringLiteral("^(Muxing|Optimizing):\\s*(?:(\\d+(?:\\.\\d+)?)%|(Started|Complete))$"));
    const QRegularExpressionMatch match = progress.match(line.trimmed());
    // "Optimizing:" comes with a percentage only.
    if (!match.hasMatch() || (match.captured(1) == QLatin1String("Optimizing") && match.hasCaptured(3))) return false;
    // Still true without an area, so that the caller does not take a progress line for some other
    // output.
    if (!area) return true;
    area->setStatus(QStringLiteral("(%1)").arg(match.captured(1)));
    if (match.hasCaptured(2)) {
        const double value = match.captured(2).toDouble();
        area->setProgress(value);
        area->setTime(QString::asprintf("(%.0f%%)", value));
    } else {
        area->setProgress(0);
        area->setTime(QStringLiteral("(Starting...)"));
    }
    return true;
}

bool isSourceWarning(const QString& line, const QStringList& sources) {
    const QString text = line.trimmed();
    if (text.startsWith(QLatin1String("Skipping track ")) || text.startsWith(QLatin1String("Shortened tag ")))
        return true;
    // An empty source is passed over, as its prefix would be "Warning: : " and name no file.
    for (const QString& source : sources)
        if (!source.isEmpty() && text.startsWith(QStringLiteral("Warning: %1: ").arg(source))) return true;
    return false;
}

void retagOutput(MDI_Media& item, const QString& file) {
    // Saved first, since the tag writer may leave its own text there; on failure the earlier
    // warnings come back with just `retagFailure` added.
    const QString earlierWarnings = item.warnings();
    PipelineTagWriter::write(item, true, file);
    if (item.status() != MDI_Media::Error) return;
    item.setWarnings(earlierWarnings);
    ItemJob::addWarning(item, QString::fromLatin1(retagFailure));
}

}  // namespace MuxingTool
