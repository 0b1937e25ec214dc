#include "PosterArtwork.h"

#include "ImageCache.h"
#include "MDI_Media.h"

namespace PosterArtwork {

void setFromIndex(const std::shared_ptr<MDI_Media>& item, qint64 index, QObject* context,
                  std::function<void(bool)> done) {
    const QList<QUrl> candidates = item ? item->getMetadata().artworkFullsizeURLs() : QList<QUrl>();
    if (index < 0 || index >= candidates.size()) {
        if (done) QMetaObject::invokeMethod(context, [done] { done(false); }, Qt::QueuedConnection);
        return;
    }
    const QUrl address = candidates.at(index);
    std::weak_ptr<MDI_Media> weak = item;
    ImageCache::shared().localCopy(address, context, [weak, index, address, done](const std::optional<QString>& local) {
        bool taken = false;
        auto item = weak.lock();
        if (item && local) {
            MDB_Metadata& metadata = item->getMetadata();
            const QList<QUrl> offered = metadata.artworkFullsizeURLs();
            // The candidate list may have changed while the picture was read.
            if (index < offered.size() && offered.at(index) == address) {
                // The item reads its candidate from the local copy: the list names the copy
                // for the length of the call, and then the web address again.
                QList<QUrl> reading = offered;
                reading[index] = QUrl::fromLocalFile(*local);
                metadata.setArtworkFullsizeURLs(reading);
                taken = item->setArtworkFromIndex(index);
                metadata.setArtworkFullsizeURLs(offered);
            }
        }
        if (done) done(taken);
    });
}

void setFromURL(const std::shared_ptr<MDI_Media>& item, const QUrl& url, QObject* context,
                std::function<void(bool)> done) {
    std::weak_ptr<MDI_Media> weak = item;
    ImageCache::shared().localCopy(url, context, [weak, done](const std::optional<QString>& local) {
        auto item = weak.lock();
        const bool taken = item && local && item->setArtworkFromURL(QUrl::fromLocalFile(*local));
        if (done) done(taken);
    });
}

}  // namespace PosterArtwork
