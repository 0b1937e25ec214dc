/*
 * Keeps an episode's metadata and answers season and episode questions from its tags, with the
 * item's own key as the fallback. Search results and detailed answers are merged into the one
 * metadata object that the getters read, so a later call sees the new tags at once. Episode
 * candidates come from comparing the scanned titles with the main title.
 */
#include "MDI_TvShow.h"

#include "MDB_EpisodeString.h"
#include "MediaText.h"

#include <algorithm>
#include <limits>

namespace {

// The number in the tag; the one of the source's name (`fromName`) when the tag is
// blank, as the queue fills the tags from it.
qint32 tagNumber(const MDB_Metadata& metadata, TagName key, const QString& fromName) {
    QString text = metadata.getTag(key).value_or(QString());
    // Only a blank tag falls back: a tag with text but no leading number reads as 0.
    if (text.trimmed().isEmpty()) text = fromName;
    const qint64 value = MediaText::leadingInteger(text);
    // Clamped before the cast, so a number beyond 32 bits stays at the limit instead of wrapping.
    return qint32(std::clamp<qint64>(value, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

}  // namespace

// The metadata must be of the TV type, since tvMetadata() and getEpisodePoster() cast to it
// unchecked.
MDI_TvShow::MDI_TvShow() { _metaData = std::make_unique<MDB_TvMetadata>(); }

MDI_TvShow::~MDI_TvShow() = default;

void MDI_TvShow::copyMetadata(MDB_Metadata& metadata) {
    _metaData->copyMetadata(metadata);
    refillThumbnails();
}

void MDI_TvShow::replaceMetadata(MDB_Metadata& metadata) {
    _metaData->replaceMetadata(metadata);
    takeWebExtras(metadata);
    // An answer of another metadata type leaves the still and season list alone; the item's own
    // metadata needs no copy onto itself.
    if (const auto* tv = dynamic_cast<const MDB_TvMetadata*>(&metadata); tv && tv != _metaData.get()) {
        tvMetadata().setArtworkEpisodeURL(tv->artworkEpisodeURL());
        tvMetadata().setSeasonInfo(tv->seasonInfo());
    }
    applyContentID(metadata, false);
}

void MDI_TvShow::assignQueryMetadata() {
    if (_queryMetadata) replaceMetadata(*_queryMetadata);
}

QString MDI_TvShow::seriesEpisode() const { return QStringLiteral("%1.%2").arg(series(), episode()); }

QString MDI_TvShow::getSeriesName() const { return _metaData->getTag(tag::tvShow).value_or(QString()); }

qint32 MDI_TvShow::getSeasonNum() const {
    return tagNumber(*_metaData, tag::tvSeason, MDB_EpisodeString::seasonAndEpisode(episode()).first);
}

qint32 MDI_TvShow::getEpisodeNum() const {
    return tagNumber(*_metaData, tag::tvEpisode, MDB_EpisodeString::seasonAndEpisode(episode()).second);
}

void MDI_TvShow::setSeasonNum(qint32 season) { _metaData->setTag(QString::number(season), tag::tvSeason); }

void MDI_TvShow::setEpisodeNum(qint32 episode) { _metaData->setTag(QString::number(episode), tag::tvEpisode); }

std::optional<QUrl> MDI_TvShow::getEpisodePoster() const {
    const QUrl url = static_cast<const MDB_TvMetadata&>(*_metaData).artworkEpisodeURL();
    return url.isEmpty() ? std::nullopt : std::optional<QUrl>(url);
}

QList<qint64> MDI_TvShow::autoFindEpisodeTitles() const {
    const auto main = getMainTitle();
    // Without a main title the threshold is 0, so titles of unknown length pass as well.
    const qint64 half = (main ? main->getDuration() : 0) / 2;
    QList<qint64> numbers;
    for (const auto& title : getTitles())
        if (title->getDuration() >= half) numbers.append(title->ID());
    return numbers;
}
