// The scan step that the encode and retag browsers' chains share: one transcoder scan
// (HandBrakeCLI, JSON title set) at a time, of the chain's work item. It starts the
// child, collects its standard output (the title set) and standard error (the text
// report and the progress lines), shows the progress in the scan labels, and hands the
// finished scan to its owner; it stops, suspends and resumes the child.
//
// It also holds the chain state that the owner's look-up steps share with the scan:
// whether a step runs (`busy`), on which item (`workItem`), and the scan labels' last
// text. The owner decides what a finished scan means (`Finished`), and how the progress
// text of "Scanning title ..." lines ends (`progressEnd`: the encode browser cuts at
// ", preview", the retag browser at "...").
//
// Failures: no transcoder found leaves the item at 3 (queued), the chain idle and the
// answer false. A line "invalid title" puts the work item at 0 (error) before the scan
// ends; the owner reads that status in `Finished`. A stopped scan (`stop`) puts its item
// back at 3 and ends the child without a `Finished` call. Each collected output is cut
// at 64 MiB (a report is outside input). Main thread only; nothing here waits for the
// child.
#pragma once

#include "ZuShellWrapper.h"

#include <QString>

#include <functional>
#include <memory>

class EncodeBrowserWindow;
class MDI_TvShow;

class ScanChain : public ZuShellWrapperController {
public:
    // A scan of `item` ended (not stopped); its output is `report()` and `errors()`.
    using Finished = std::function<void(const std::shared_ptr<MDI_TvShow>& item)>;

    ScanChain(EncodeBrowserWindow* window, QString progressEnd, Finished finished);
    ~ScanChain() override;
    ScanChain(const ScanChain&) = delete;
    ScanChain& operator=(const ScanChain&) = delete;

    // Starts the scan of `item` (its source and scan title): the item goes to 4, the
    // chain is busy with it, the labels say "Scanning...". False without a transcoder.
    bool start(const std::shared_ptr<MDI_TvShow>& item);
    // Stops a running scan: its item goes back to 3 and the chain is idle.
    void stop();
    void suspend();
    void resume();

    // The chain state.
    bool busy() const { return m_busy; }
    void setBusy(bool busy) { m_busy = busy; }
    const std::shared_ptr<MDI_TvShow>& workItem() const { return m_work; }
    // Busy with `item` (a look-up step).
    void take(const std::shared_ptr<MDI_TvShow>& item) {
        m_busy = true;
        m_work = item;
    }
    void dropWorkItem() { m_work.reset(); }

    // The finished scan's standard output and standard error.
    const QString& report() const { return m_out; }
    const QString& errors() const { return m_err; }

    // The scan labels: shown with these texts, or hidden; the last status text.
    void setScanState(bool shown, const QString& title = {}, const QString& status = {});
    const QString& statusText() const { return m_status; }
    // The cells changed.
    void changed();

private:
    void stdOutput(const QString& text) override;
    void stdError(const QString& text) override;
    void processStarted(ZuShellWrapper*) override {}
    void processFinished(ZuShellWrapper* runner, int status) override;

    EncodeBrowserWindow* m_window;
    const QString m_progressEnd;
    const Finished m_finished;
    std::unique_ptr<ZuShellWrapper> m_runner;
    std::shared_ptr<MDI_TvShow> m_work;
    QString m_out, m_err, m_status;
    bool m_busy = false;
};
