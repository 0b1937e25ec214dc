/*
 * Edits the tags that a whole season or series has in common, using one item as the source.
 * Showing an item fills the fields, a finished field is written back to that item at once, and
 * Update All copies the values to the matching episodes of the list. The scope given to the
 * constructor picks the labels, the identifier tag, the web page and how narrow the match is.
 * While the fields are being filled, m_filling keeps text from being stored.
 */
#include "ShowEditorController.h"

#include "EditorNotifications.h"
#include "MDI_TvShow.h"
#include "PosterArtwork.h"
#include "ui_ShowEditorController.h"

ShowEditorController::ShowEditorController(Scope scope, QWidget* parent)
    : EditorPage(parent), ui(new Ui::ShowEditorController), m_scope(scope) {
    ui->setupUi(this);
    // Held as a function and called at each Update All, so the list is looked up then and not when
    // the editor is built.
    encodeList = [] { return EncodeList::instance(); };
    ui->identifierLabel->setText(scope == Season ? tr("Playlist ID") : tr("Artist ID"));
    ui->scopeLabel->setText(scope == Season ? tr("Values shared by every episode of the season")
                                            : tr("Values shared by every episode of the series"));
    ui->updateAllButton->setToolTip(scope == Season ? tr("Copy these values to every ready episode of this season")
                                                    : tr("Copy these values to every ready episode of this series"));
    wake({ui->genre, ui->rating, ui->mediaTypes, ui->contentRating, ui->posterWell, ui->posterRes, ui->imdbButton,
          ui->resizeButton, ui->quickViewButton});
    m_fields = TagFields({
        {ui->seriesDescription, tag::seriesDescription},
        {ui->tvShow, tag::tvShow},
        {ui->tvNetwork, tag::tvNetwork},
        {ui->tvSeason, tag::tvSeason},
        {ui->identifier, identifierTag()},
        {ui->cast, tag::cast},
        {ui->directors, tag::director},
        {ui->writers, tag::screenwriters},
    });
    for (const TagField& binding : m_fields.fields()) {
        // The cast is unchecked: a widget added to the table above has to be a QLineEdit.
        auto* field = static_cast<QLineEdit*>(binding.field);
        connect(field, &QLineEdit::editingFinished, this, [this, field] { controlTextDidEndEditing(field); });
    }
    connect(ui->searchButton, &QAbstractButton::clicked, this, [this] { searchClicked(); });
    connect(ui->tmdbButton, &QAbstractButton::clicked, this, [this] { onTmdbBtn(); });
    connect(ui->updateAllButton, &QAbstractButton::clicked, this, [this] { onUpdateAllBtn(); });
}

ShowEditorController::~ShowEditorController() { delete ui; }

TagName ShowEditorController::identifierTag() const { return m_scope == Season ? tag::playlistID : tag::artistID; }

bool ShowEditorController::commitEditing() {
    if (!curMovie || m_filling) return false;
    return m_fields.commitPending(*curMovie);
}

void ShowEditorController::updateFields(const std::shared_ptr<MDI_Media>& item) {
    // An edit still being typed belongs to the item it was typed for.
    commitEditing();
    // Set only after the commit above, which does nothing while this flag is up.
    m_filling = true;
    m_fields.clear();
    ui->rating->clear();
    // The pending text has gone to the previous item by now, so curMovie may change. A null result
    // leaves the fields blank.
    curMovie = beginUpdate(item);
    if (curMovie) {
        m_fields.fill(*curMovie);
        showShared();
    }
    m_filling = false;
}

void ShowEditorController::controlTextDidEndEditing(QLineEdit* field) {
    if (!curMovie || m_filling) return;
    m_fields.store(field, *curMovie);
}

void ShowEditorController::searchClicked() {
    if (curMovie) emit searchRequested(m_window, curMovie, true);
}

void ShowEditorController::onTmdbBtn() {
    if (!curMovie) return;
    const MDB_Metadata& metadata = curMovie->getMetadata();
    open(m_scope == Season ? metadata.tmdbSeason() : metadata.tmdbSeries());
}

void ShowEditorController::onUpdateAllBtn() {
    if (!curMovie) return;
    const std::shared_ptr<MediaItemList> list = encodeList ? encodeList() : nullptr;
    if (!list) return;
    MDB_Metadata& shown = curMovie->getMetadata();
    // Taken before the loop writes the show name into the shown item, so every entry is compared
    // with the same text.
    const QString series = curMovie->series();
    const qint32 season = curMovie->getSeasonNum();
    bool updated = false;
    for (const std::shared_ptr<MDI_Media>& entry : *list) {
        auto other = std::dynamic_pointer_cast<MDI_TvShow>(entry);
        // Entries of another type come out of the cast as null. The shown item is skipped because
        // it is the source of the values.
        if (!other || other == curMovie || other->status() != MDI_Media::Ready || other->series() != series) continue;
        if (m_scope == Season && other->getSeasonNum() != season) continue;
        MDB_Metadata& target = other->getMetadata();
        // Written from the text in the fields, so typing that is not finished is copied too. The
        // shown item gets the same text and stays in step with its copies.
        for (MDB_Metadata* metadata : {&shown, &target}) {
            metadata->setTag(ui->tvShow->text(), tag::tvShow);
            metadata->setTag(ui->seriesDescription->text(), tag::seriesDescription);
        }
        // The rating comes from the shown item but is set under the target's own rating country.
        other->setRatingForCountry(other->ratingCountry(), shown.getTag(tag::rating));
        for (MDB_Metadata* metadata : {&shown, &target}) {
            metadata->setTag(ui->cast->text(), tag::cast);
            metadata->setTag(ui->directors->text(), tag::director);
            metadata->setTag(ui->writers->text(), tag::screenwriters);
            metadata->setTag(ui->tvNetwork->text(), tag::tvNetwork);
        }
        // Without a genre in the shown item, the target keeps its own.
        if (const auto genre = shown.getTag(tag::genre)) target.setTag(*genre, tag::genre);
        target.setContentRating(shown.contentRating());
        // A media kind that the table does not know leaves the target's type alone.
        if (const auto kind = MDB_Metadata::mediaTypes().objectForKey(shown.mediaKind())) target.setMediaType(*kind);
        PosterArtwork::copyFrom(other, shown, this);
        updated = true;
    }
    if (!updated) return;

    EditorNotifications::SeriesUpdate update{ui->tvShow->text()};
    if (const std::optional<QUrl> url = shown.getArtworkURL(); url && !url->isEmpty()) {
        update.url = *url;
        // This is the text the entries were matched by, while the name above is what the field
        // holds now; the two can differ.
        update.series = series;
        update.season = m_scope == Season ? season : -1;
    }
    EditorNotifications::post(this, update);
}

void ShowEditorController::posterChoicePosted(const QUrl& thumbnail) {
    if (m_scope != Series || !curMovie) return;
    EditorNotifications::post(this, EditorNotifications::ViewUpdate{thumbnail, curMovie->series()});
}

void ShowEditorController::posterDropPosted(const QUrl& url) {
    if (m_scope != Series) return;
    EditorNotifications::post(this, EditorNotifications::ViewUpdate{url});
}
