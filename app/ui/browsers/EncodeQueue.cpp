/*
 * Puts an encoder behind the main window's queue commands and passes its reports on. Commands name
 * an item by its grid index, which is resolved through the browser's controller. Status changes
 * run the other way, from the encoder through statusUpdate to the browser and then to listeners of
 * statusChanged.
 */
#include "EncodeQueue.h"

#include "EncodeBrowser.h"
#include "MDI_TvShow.h"

EncodeQueue::EncodeQueue(EncodeBrowser* browser, EncodeStatusView* area, QObject* parent)
    : QObject(parent), m_browser(browser), m_area(area) {
    m_encoder.setStatusArea(m_area.data());
    m_encoder.setStatusDelegate(this);
    m_encoder.setEncoderDelegate(this);
    const std::shared_ptr<MediaItemList> list =
        m_browser ? m_browser->controller().movieList() : EncodeList::instance();
    // The lambda shares ownership of the list and returns a copy at each call, so items added
    // later are seen at the next call.
    m_encoder.setEncodeList([list] { return *list; });
}

// Clears the pointers the constructor handed out, so the encoder cannot call back into an object
// that is being destroyed.
EncodeQueue::~EncodeQueue() {
    m_encoder.setStatusArea(nullptr);
    m_encoder.setStatusDelegate(nullptr);
    m_encoder.setEncoderDelegate(nullptr);
}

bool EncodeQueue::startMovieEncoding(int index) {
    if (!m_browser) return false;
    auto item = m_browser->controller().itemAt(index);
    return item && m_encoder.startMovieEncoding(item);
}

void EncodeQueue::stopEncoding() { m_encoder.stopEncoding(); }
void EncodeQueue::suspendProcess() { m_encoder.suspendProcess(); }
void EncodeQueue::resumeProcess() { m_encoder.resumeProcess(); }
void EncodeQueue::shutdown() { m_encoder.shutdown(); }

QStringList EncodeQueue::settleOutputs() {
    QStringList files = m_encoder.settleOutputs();
    statusUpdate();  // an item with a new name shows it
    return files;
}

void EncodeQueue::allowReplacing(const QStringList& files) { m_encoder.setReplaceable(files); }

void EncodeQueue::keepBothFiles() {
    m_encoder.keepBothFiles();
    statusUpdate();
}

void EncodeQueue::failItem(int index, const QString& warning) {
    const auto item = m_browser ? m_browser->controller().itemAt(index) : nullptr;
    // Only an item that is still Ready can be failed; one that is running or finished keeps its
    // status.
    if (!item || item->status() != MDI_Media::Ready) return;
    item->setStatus(MDI_Media::Error);
    item->setWarnings(warning);
    // Comes after both setters, because the browser shows an item in error again together with its
    // warning.
    statusUpdate();
}

QString EncodeQueue::runningItemName() const {
    const auto item = m_encoder.runningItem();
    return item ? item->name() : QString();
}

void EncodeQueue::statusUpdate() {
    // The browser draws again the cells whose item changed, and the information pane,
    // which follows those cells, changes page when the item it shows changed status.
    if (m_browser) m_browser->statusUpdate();
    emit statusChanged();
}

void EncodeQueue::encodeComplete() { emit queueFinished(); }
