#include "EncodeQueue.h"

#include "EncodeBrowser.h"
#include "MDI_TvShow.h"
#include "MovieBrowserView.h"

#include <QAbstractItemModel>

EncodeQueue::EncodeQueue(EncodeBrowser* browser, EncodeStatusView* area, QObject* parent)
    : QObject(parent), m_browser(browser), m_area(area) {
    m_encoder.setMuxController(&m_muxer);
    m_encoder.setStatusArea(m_area.data());
    m_encoder.setStatusDelegate(this);
    m_encoder.setEncoderDelegate(this);
    const std::shared_ptr<MediaItemList> list =
        m_browser ? m_browser->controller().movieList() : EncodeList::instance();
    m_encoder.setEncodeList([list] { return *list; });
}

EncodeQueue::~EncodeQueue() {
    m_encoder.setStatusArea(nullptr);
    m_encoder.setStatusDelegate(nullptr);
    m_encoder.setEncoderDelegate(nullptr);
}

void EncodeQueue::startMovieEncoding(int index) {
    if (!m_browser) return;
    if (auto item = m_browser->controller().itemAt(index)) m_encoder.startMovieEncoding(item);
}

void EncodeQueue::stopEncoding() { m_encoder.stopEncoding(); }
void EncodeQueue::suspendProcess() { m_encoder.suspendProcess(); }
void EncodeQueue::resumeProcess() { m_encoder.resumeProcess(); }

void EncodeQueue::statusUpdate() {
    // The cells read the items' statuses when they are drawn: only the cells whose
    // status changed since the last update are drawn again.
    if (!m_browser) return;
    MovieBrowserView* view = m_browser->view();
    QAbstractItemModel* model = view->model();
    QHash<const MDI_Media*, int> shown;
    const int count = m_browser->count();
    shown.reserve(count);
    for (int row = 0; row < count; ++row) {
        const auto item = m_browser->controller().itemAt(row);
        if (!item) continue;
        const int status = item->status();
        shown.insert(item.get(), status);
        const auto before = m_shownStatus.constFind(item.get());
        if ((before == m_shownStatus.cend() || *before != status) && model) view->update(model->index(row, 0));
    }
    m_shownStatus = std::move(shown);
}

void EncodeQueue::encodeComplete() { emit queueFinished(); }
