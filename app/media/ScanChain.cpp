#include "ScanChain.h"

#include "AuxiliaryExecutables.h"
#include "EncodeBrowserController.h"
#include "MDI_TvShow.h"
#include "ScanReport.h"
#include "Utility.h"

namespace {
constexpr qsizetype maxOutput = 64 << 20;
}  // namespace

ScanChain::ScanChain(EncodeBrowserWindow* window, QString progressEnd, Finished finished)
    : m_window(window), m_progressEnd(std::move(progressEnd)), m_finished(std::move(finished)) {}

ScanChain::~ScanChain() { m_runner.reset(); }

void ScanChain::changed() { m_window->reloadCells(); }

void ScanChain::setScanState(bool shown, const QString& title, const QString& status) {
    m_status = status;
    m_window->showScanState(shown, title, status);
}

bool ScanChain::start(const std::shared_ptr<MDI_TvShow>& item) {
    m_err.clear();
    m_out.clear();
    take(item);
    const QString encoder = AuxiliaryExecutables::path(Utility::encoderName());
    if (encoder.isEmpty()) {
        m_busy = false;
        // Nothing starts. The windows hear of it when they showed a scan or the item
        // changed; not at every batch of a large drop that finds no transcoder.
        if (!m_status.isEmpty() || item->status() != MDI_Media::Queued) {
            item->setStatus(MDI_Media::Queued);
            changed();
            setScanState(false);
            m_window->scanStateChange();
        }
        return false;
    }
    QStringList arguments{encoder};
    arguments << ScanReport::scanArguments(item->inPath(), item->scanTitle());
    // A runner of an earlier scan ends here, without callbacks.
    m_runner = std::make_unique<ZuShellWrapper>(this, QString(), QProcessEnvironment::systemEnvironment(), arguments);
    item->setStatus(MDI_Media::Scanning);
    m_runner->setOutputStringEncoding(1);
    m_runner->startProcess();
    setScanState(true, item->name(), QStringLiteral("Scanning..."));
    changed();
    m_window->scanStateChange();
    return true;
}

void ScanChain::stop() {
    if (!m_work || m_work->status() != MDI_Media::Scanning) return;
    m_work->setStatus(MDI_Media::Queued);
    m_runner.reset();  // kills the child, without callbacks
    m_busy = false;
    changed();
    setScanState(false);
    m_window->scanStateChange();
}

void ScanChain::suspend() {
    if (m_runner) m_runner->suspendProcess();
}

void ScanChain::resume() {
    if (m_runner) m_runner->resumeProcess();
}

void ScanChain::stdOutput(const QString& text) {
    // The JSON title set and, with it, the progress objects.
    if (m_out.size() < maxOutput) m_out += text;
}

void ScanChain::stdError(const QString& text) {
    if (m_err.size() < maxOutput) m_err += text;
    const qsizetype at = text.indexOf(QLatin1String("Scanning title"));
    if (at >= 0) {
        const qsizetype end = text.indexOf(m_progressEnd, at);
        QString progress = text.mid(at, end < 0 ? -1 : end - at);
        progress = progress.section(u'\n', 0, 0).section(u'\r', 0, 0).trimmed();
        if (m_work) setScanState(true, m_work->name(), progress);
    } else if (text.indexOf(QLatin1String("invalid title")) > 0 && m_work) {
        m_work->setStatus(MDI_Media::Error);
    }
}

void ScanChain::processFinished(ZuShellWrapper* runner, int) {
    if (runner != m_runner.get()) return;
    auto item = m_work;
    if (!item || item->status() == MDI_Media::Queued) return;
    // The runner is not destroyed inside its own callback; the next scan replaces it.
    m_finished(item);
}
