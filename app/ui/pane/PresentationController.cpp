#include "PresentationController.h"

#include "MDI_Movie.h"
#include "MDI_TvShow.h"
#include "MediaText.h"
#include "ImageCache.h"
#include "UiResources.h"
#include "ui_Presentation.h"

#include <QDesktopServices>

namespace {

void fillList(QListWidget* list, const QString& names) {
    list->clear();
    list->addItems(MDB_Metadata::splitNames(names));
}

// `image` whole within the label's frame, in its own aspect.
void showFitted(QLabel* label, const QImage& image) {
    const QSize frame = label->maximumSize();
    label->setPixmap(QPixmap::fromImage(image.scaled(frame, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

}  // namespace

PresentationController::PresentationController(QWidget* parent) : InfoPage(parent), ui(new Ui::PresentationController) {
    ui->setupUi(this);
    // Light text over the dark backdrop; the lists keep their own colours.
    setStyleSheet(QStringLiteral("QLabel, QGroupBox { color: white; }"));
    // The page scrolls within the pane when it is taller than the pane: it never makes
    // the window grow. The backdrop shows through.
    ui->scroller->viewport()->setAutoFillBackground(false);
    ui->content->setAutoFillBackground(false);
    for (QListWidget* list : {ui->cast, ui->directors, ui->writers, ui->studio}) list->setMinimumWidth(60);
    openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    // Nothing can be dropped on the pictures of this page.
    ui->posterWell->setAcceptDrops(false);
    ui->episodeImage->setAcceptDrops(false);
    ui->episodeImage->hide();
    connect(ui->homepageBtn, &QAbstractButton::clicked, this, [this] { onHomepageBtn(); });
    connect(ui->trailerBtn, &QAbstractButton::clicked, this, [this] { onTrailerBtn(); });
    connect(ui->tmdbBtn, &QAbstractButton::clicked, this, [this] { onTmdbBtn(); });
    assignPosterFromResource(QStringLiteral("MovieTicket"));
}

PresentationController::~PresentationController() { delete ui; }

void PresentationController::assignPosterFromResource(const QString& name) {
    assignPosterFromImage(UiResources::image(name, QSize(280, 420)));
}

void PresentationController::assignPosterFromImage(const QImage& image) {
    if (!image.isNull()) showFitted(ui->posterWell, image);
}

void PresentationController::assignEpisodePosterFromURL(const QUrl& url) {
    const quint64 request = ++m_episodeRequest;
    ui->episodeImage->hide();
    // Read away from the main thread, bounded and kept, by the pictures' cache.
    ImageCache::shared().load(url, QSize(), this, [this, request](const QImage& image) {
        if (request != m_episodeRequest) return;
        if (!image.isNull()) {
            showFitted(ui->episodeImage, image);
            ui->episodeImage->show();
        }
        emit episodeImageSettled();
    });
}

void PresentationController::updateFields(const std::shared_ptr<MDI_Media>& item) {
    for (QLabel* field :
         {ui->genre, ui->rating, ui->seriesName, ui->movieTitle, ui->longDescription, ui->seriesDescription,
          ui->runTime, ui->releaseDate, ui->seasonNum, ui->episodeNum, ui->tagLine, ui->votes, ui->budget, ui->revenue})
        field->clear();
    ui->seriesName->show();
    ui->ratingScale->setValue(0);
    ui->ratingValue->setText(QStringLiteral("0"));
    ++m_episodeRequest;  // a picture still on its way is for another item

    if (!item) {
        curMovie.reset();
        assignPosterFromResource(QStringLiteral("MovieTicket"));
        ui->episodeImage->hide();
    } else if (!item->isValid()) {
        ui->seriesName->setText(QStringLiteral("No valid Series!"));
        ui->movieTitle->setText(QStringLiteral("Has no valid Title!"));
        assignPosterFromResource(QStringLiteral("MovieTicket"));
        ui->episodeImage->hide();
    } else {
        if (item->hasPoster())
            assignPosterFromImage(item->getPoster());
        else
            assignPosterFromResource(QStringLiteral("MovieTicket"));
        auto show = std::dynamic_pointer_cast<MDI_TvShow>(item);
        if (const std::optional<QUrl> episode = show ? show->getEpisodePoster() : std::nullopt)
            assignEpisodePosterFromURL(*episode);
        else
            ui->episodeImage->hide();
        curMovie = item;

        const auto main = item->getMainTitle();
        const QStringList parts = main ? main->duration().split(QLatin1Char(':')) : QStringList();
        ui->runTime->setText(parts.size() == 3 ? QStringLiteral("%1h %2m %3s").arg(parts[0], parts[1], parts[2])
                                               : QStringLiteral("-- h -- m -- s"));
        const QString badge = !item->outputHD()    ? QStringLiteral("SD-icon")
                              : item->createHDSD() ? QStringLiteral("HDSD-icon")
                                                   : QStringLiteral("HD-icon");
        ui->hdsdTag->setPixmap(QPixmap::fromImage(UiResources::image(badge, QSize(128, 64))));
        ui->hdsdTag->setAccessibleName(badge);

        // The tags as the item holds them: the user's extra tags (the show, season and
        // episode, the credits) stand apart from its metadata once they are written.
        const MDB_Metadata& metadata = item->getMetadata();
        const std::pair<QLabel*, TagName> tags[] = {
            {ui->seriesName, tag::tvShow},
            {ui->movieTitle, tag::name},
            {ui->seasonNum, tag::tvSeason},
            {ui->episodeNum, tag::tvEpisode},
            {ui->longDescription, tag::longDescription},
            {ui->seriesDescription, tag::seriesDescription},
            {ui->genre, tag::genre},
            {ui->releaseDate, tag::releaseDate},
        };
        for (const auto& [field, name] : tags) field->setText(item->tag(name));
        // A movie has no show: its name heads the page.
        ui->seriesName->setHidden(ui->seriesName->text().isEmpty());
        ui->tagLine->setText(metadata.tagLine());
        const qint64 votes = MediaText::leadingInteger(metadata.votes());
        ui->votes->setText(votes == 1 ? QStringLiteral("(1 vote)") : QStringLiteral("(%1 votes)").arg(votes));
        if (!metadata.budget().isEmpty())
            ui->budget->setText(QString::number(MediaText::leadingInteger(metadata.budget())));
        if (!metadata.revenue().isEmpty())
            ui->revenue->setText(QString::number(MediaText::leadingInteger(metadata.revenue())));
        bool ok = false;
        double score = metadata.rating().toDouble(&ok);
        if (!ok || !(score >= 0 && score <= 10)) score = 0;  // outside input: shown within the scale
        ui->ratingScale->setValue(int(score * 10 + 0.5));
        ui->ratingValue->setText(QString::asprintf("%.1f/10", score));
        // A score nobody voted for (an item never looked up) is no score: none is shown.
        for (QWidget* part : {static_cast<QWidget*>(ui->factsForm_l5), static_cast<QWidget*>(ui->ratingScale),
                              static_cast<QWidget*>(ui->ratingValue), static_cast<QWidget*>(ui->votes)})
            part->setHidden(votes <= 0);

        const QString code = item->ratingCode();
        if (!code.isEmpty()) {
            const qsizetype at = item->ratings().indexOf(code);
            if (at >= 0) ui->rating->setText(item->ratingNames().value(at));
        }
        auto present = [](const QUrl& url) { return url.isValid() && !url.isEmpty(); };
        ui->homepageBtn->setEnabled(present(metadata.homepage()));
        ui->trailerBtn->setEnabled(present(metadata.trailer()));
        ui->tmdbBtn->setEnabled(present(metadata.tmdbEpisode()));
    }

    // Only the facts of the item's kind: an episode's season and episode, a movie's
    // budget and revenue.
    const std::shared_ptr<MDI_Media> shown = item && item->isValid() ? item : nullptr;
    ui->factsForm->setRowVisible(ui->seRow, std::dynamic_pointer_cast<MDI_TvShow>(shown) != nullptr);
    ui->factsForm->setRowVisible(ui->moneyRow, std::dynamic_pointer_cast<MDI_Movie>(shown) != nullptr);
    auto shownTag = [&](TagName name) { return shown ? shown->tag(name) : QString(); };
    fillList(ui->cast, shownTag(tag::cast));
    fillList(ui->directors, shownTag(tag::director));
    fillList(ui->writers, shownTag(tag::screenwriters));
    fillList(ui->studio, shownTag(tag::studio));
}

void PresentationController::onHomepageBtn() {
    if (curMovie && openUrl) openUrl(curMovie->getMetadata().homepage());
}

void PresentationController::onTrailerBtn() {
    if (curMovie && openUrl) openUrl(curMovie->getMetadata().trailer());
}

void PresentationController::onTmdbBtn() {
    if (curMovie && openUrl) openUrl(curMovie->getMetadata().tmdbEpisode());
}
