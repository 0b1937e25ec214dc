#include "InformationController.h"

#include "ExtraMetadataModel.h"
#include "IntroductionController.h"
#include "MDI_Media.h"
#include "MetadataController.h"
#include "PresentationController.h"
#include "ImageCache.h"
#include "UiResources.h"
#include "WarningsController.h"
#include "ui_InformationController.h"

#include <QAbstractItemView>
#include <QGridLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>

InformationController::InformationController(QWidget* parent)
    : QWidget(parent), ui(new Ui::InformationController), m_metadata(new MetadataController),
      m_presentation(new PresentationController), m_introduction(new IntroductionController),
      m_warnings(new WarningsController), m_extra(new ExtraMetadataModel(this)) {
    ui->setupUi(this);
    setObjectName(QStringLiteral("informationPane"));
    ui->metadataList->setModel(m_extra);
    ui->metadataList->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui->metadataList->horizontalHeader()->setStretchLastSection(true);
    for (InfoPage* page : std::initializer_list<InfoPage*>{m_metadata, m_presentation, m_introduction, m_warnings})
        addPage(page);
    assignBackdropFromResource(QStringLiteral("IntroductionPage_Zorv"));
    showPage(m_introduction, true);
    ui->itemWarnings->hide();
}

InformationController::~InformationController() { delete ui; }

void InformationController::followSelection(QAbstractItemView* view,
                                            std::function<std::shared_ptr<MDI_Media>(int)> itemAt, int tab) {
    auto refresh = [this, view, itemAt = std::move(itemAt), tab] {
        const QModelIndexList rows =
            view->selectionModel() ? view->selectionModel()->selectedIndexes() : QModelIndexList();
        int first = -1;
        for (const QModelIndex& index : rows)
            if (first < 0 || index.row() < first) first = index.row();
        refreshView(first >= 0 ? itemAt(first) : nullptr, tab);
    };
    if (view->selectionModel()) connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, refresh);
}

void InformationController::addPage(InfoPage* page) {
    auto* grid = static_cast<QGridLayout*>(ui->infoView->layout());
    grid->addWidget(page, 0, 0);
    page->setHidden(true);
    if (m_window) page->setWindow(m_window);
}

void InformationController::setTagController(InfoPage* page) {
    m_tag = page;
    if (page) addPage(page);
}

void InformationController::setMoviesController(InfoPage* page) {
    m_movies = page;
    if (page) addPage(page);
}

void InformationController::setWindow(QWidget* window) {
    m_window = window;
    for (InfoPage* page :
         {static_cast<InfoPage*>(m_metadata), m_tag.data(), m_movies.data(), static_cast<InfoPage*>(m_presentation),
          static_cast<InfoPage*>(m_introduction), static_cast<InfoPage*>(m_warnings)})
        if (page) page->setWindow(window);
}

void InformationController::showPage(InfoPage* page, bool shown) {
    if (page) page->setHidden(!shown);
}

InfoPage* InformationController::visiblePage() const {
    for (InfoPage* page :
         {static_cast<InfoPage*>(m_metadata), m_tag.data(), m_movies.data(), static_cast<InfoPage*>(m_presentation),
          static_cast<InfoPage*>(m_introduction), static_cast<InfoPage*>(m_warnings)})
        if (page && !page->isHidden()) return page;
    return nullptr;
}

void InformationController::introductionEnding() {
    showPage(m_presentation, false);
    m_presentation->updateFields(nullptr);
    showPage(m_introduction, true);
    showPage(m_warnings, false);
}

void InformationController::warningsEnding(bool clearPresentation) {
    showPage(m_presentation, false);
    if (clearPresentation) m_presentation->updateFields(nullptr);
    showPage(m_introduction, false);
    m_warnings->updateFields(curMovie);
    showPage(m_warnings, true);
}

void InformationController::pageEnding(InfoPage* page) {
    if (page) {
        page->updateFields(curMovie);
        showPage(page, true);
    }
    showPage(m_introduction, false);
    showPage(m_warnings, false);
}

void InformationController::endEditing() {
    if (InfoPage* page = visiblePage()) page->endEditing();
}

void InformationController::refreshView(const std::shared_ptr<MDI_Media>& item, int tab) {
    if (tab != m_tab) endEditing();
    m_tab = tab;
    curMovie = item;
    m_extra->setItem(item);
    const bool valid = item && item->isValid();
    // A step that failed only in part (the move into iTunes) leaves a warning on an item
    // that went on: it shows under the page (a failed item's warnings are its page).
    const QString partly = valid && tab == EncodeTab ? item->warnings() : QString();
    ui->itemWarnings->setText(partly);
    ui->itemWarnings->setVisible(!partly.isEmpty());
    switch (tab) {
    case EncodeTab:
        showPage(m_tag, false);
        showPage(m_movies, false);
        if (!item) {
            assignBackdropFromResource(QStringLiteral("IntroductionPage_Zorv"));
            showPage(m_metadata, false);
            introductionEnding();
        } else if (!valid) {
            AssignBackdrop(*item);
            showPage(m_metadata, false);
            warningsEnding(true);
        } else if (item->status() < MDI_Media::Transcoding) {
            AssignBackdrop(*item);
            showPage(m_presentation, false);
            pageEnding(m_metadata);
        } else {
            AssignBackdrop(*item);
            showPage(m_metadata, false);
            pageEnding(m_presentation);
        }
        break;
    case RetagTab:
        showPage(m_metadata, false);
        showPage(m_movies, false);
        if (!item) {
            assignBackdropFromResource(QStringLiteral("IntroductionPage_Zorv"));
            showPage(m_tag, false);
            introductionEnding();
        } else if (!valid) {
            AssignBackdrop(*item);
            showPage(m_tag, false);
            warningsEnding(false);
        } else {
            AssignBackdrop(*item);
            showPage(m_presentation, false);
            pageEnding(m_tag);
        }
        break;
    case MoviesTab:
        showPage(m_metadata, false);
        showPage(m_tag, false);
        if (!valid) {
            if (item)
                AssignBackdrop(*item);
            else
                assignBackdropFromResource(QStringLiteral("IntroductionPage_Zorv"));
            showPage(m_movies, false);
            if (m_movies) m_movies->updateFields(nullptr);
            if (item)
                warningsEnding(true);
            else
                introductionEnding();
        } else {
            AssignBackdrop(*item);
            showPage(m_presentation, false);
            pageEnding(m_movies);
        }
        break;
    default: break;
    }
}

void InformationController::AssignBackdrop(const MDI_Media& item) {
    QImage image;
    if (!item.isValid())
        image = UiResources::image(QStringLiteral("InvalidTitleBackground"));
    else if (!item.getBackdrop().isNull())
        image = item.getBackdrop();
    else
        image = UiResources::image(QStringLiteral("NoArtworkBackground"));
    if (!image.isNull()) m_backdropImage = image;
    m_opacity = 0.4;
    drawBackdrop();
}

void InformationController::assignBackdropFromResource(const QString& name) {
    const QImage image = UiResources::image(name);
    if (image.isNull()) return;
    m_backdropImage = image;
    m_opacity = 1.0;
    drawBackdrop();
}

void InformationController::assignBackdropFromImage(const QImage& image) {
    if (image.isNull()) return;
    m_backdropImage = image;
    drawBackdrop();
}

void InformationController::assignBackdropFromURL(const QUrl& url) {
    // Read away from the main thread, bounded and kept, by the pictures' cache; a
    // picture that does not decode changes nothing.
    ImageCache::shared().load(url, QSize(), this, [this](const QImage& image) { assignBackdropFromImage(image); });
}

void InformationController::drawBackdrop() {
    const QSize size = ui->backdrop->size().isEmpty() ? QSize(560, 600) : ui->backdrop->size();
    QPixmap canvas(size);
    canvas.fill(QColor(24, 24, 28));
    if (!m_backdropImage.isNull()) {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setOpacity(m_opacity);
        const QImage scaled = m_backdropImage.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        painter.drawImage(QPoint((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2), scaled);
    }
    ui->backdrop->setPixmap(canvas);
}

void InformationController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    drawBackdrop();
}
