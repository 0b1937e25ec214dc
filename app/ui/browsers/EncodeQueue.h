// The encode queue as the main window runs it: the queue's driver (EncoderController,
// which runs each item as a job) bound to the encode browser. Start, Pause
// and Stop reach the drivers through EncoderControl; the drivers read the encode
// browser's list (the process-wide encode list unless the browser was given its own),
// fill the status area (EncodeStatusView, which MainWindowWiring places above the
// window's status line), report every status change to the browser (its grid draws
// again the cells whose item changed, without a reload, so the selection stays, and
// the information pane shows the page of the shown item's new status; `statusChanged`
// tells the window), and end a run with `queueFinished`, which MainWindowWiring binds
// to the toolbar's return to idle.
//
// Threads: main thread only. Failures are the drivers' (an item ends at 0 with a
// warning and the next ready item starts); an index that names no item starts nothing.
#pragma once

#include "EncodeStatusView.h"
#include "EncoderControl.h"
#include "EncoderController.h"

#include <QObject>
#include <QPointer>

class EncodeBrowser;

class EncodeQueue : public QObject, public EncoderControl, public StatusDelegate, public EncodeStatusDelegate {
    Q_OBJECT
public:
    // Binds the drivers to `browser`'s list (may be null: the encode list) and to the
    // status area `area` (may be null).
    EncodeQueue(EncodeBrowser* browser, EncodeStatusView* area, QObject* parent = nullptr);
    ~EncodeQueue() override;

    EncoderController& encoder() { return m_encoder; }
    EncodeStatusView* statusArea() const { return m_area; }

    // EncoderControl
    bool startMovieEncoding(int index) override;
    void stopEncoding() override;
    void suspendProcess() override;
    void resumeProcess() override;
    QString runningItemName() const override;
    void shutdown() override;
    QStringList settleOutputs() override;
    void allowReplacing(const QStringList& files) override;
    void keepBothFiles() override;
    void failItem(int index, const QString& warning) override;

    // StatusDelegate, EncodeStatusDelegate
    void statusUpdate() override;
    void encodeComplete() override;

signals:
    void queueFinished();
    // An item's status changed (what runs may have changed with it).
    void statusChanged();

private:
    EncodeBrowser* m_browser;
    QPointer<EncodeStatusView> m_area;
    EncoderController m_encoder;
};
