/*
 * Combines three editors for one item behind a row of exclusive buttons. A segment number from 0
 * to 2 is at once the button id, the tab index and the position in the editor arrays, so these
 * orders have to agree. Items, the window and the end of editing are passed to all three editors,
 * hidden ones included, and the page keeps the current item to refresh an editor when its segment
 * is chosen.
 */
#include "MetadataController.h"

#include "EpisodeController.h"
#include "SeasonController.h"
#include "SeriesController.h"
#include "ui_MetadataPanel.h"

#include <QButtonGroup>

MetadataController::MetadataController(QWidget* parent)
    : InfoPage(parent), ui(new Ui::MetadataController), m_segment(new QButtonGroup(this)) {
    ui->setupUi(this);
    m_segment->setExclusive(true);
    m_segment->addButton(ui->episodeSegment, 0);
    m_segment->addButton(ui->seasonSegment, 1);
    m_segment->addButton(ui->seriesSegment, 2);
    connect(m_segment, &QButtonGroup::idClicked, this, &MetadataController::onEditorSegment);
    showEditor(0);
}

void MetadataController::showEditor(int segment) {
    ui->tabView->setCurrentIndex(segment);
    InfoPage* editors[] = {ui->episodeController, ui->seasonController, ui->seriesController};
    for (int i = 0; i < 3; ++i) editors[i]->setHidden(i != segment);
    // Keeps the buttons right when the page is switched from code. setChecked does not emit
    // idClicked, so this does not lead back into onEditorSegment.
    m_segment->button(segment)->setChecked(true);
}

MetadataController::~MetadataController() { delete ui; }

EpisodeController* MetadataController::episodeController() const { return ui->episodeController; }
SeasonController* MetadataController::seasonController() const { return ui->seasonController; }
SeriesController* MetadataController::seriesController() const { return ui->seriesController; }

void MetadataController::setWindow(QWidget* window) {
    InfoPage::setWindow(window);
    ui->episodeController->setWindow(window);
    ui->seasonController->setWindow(window);
    ui->seriesController->setWindow(window);
    showEditor(0);
}

void MetadataController::updateFields(const std::shared_ptr<MDI_Media>& item) {
    curMovie = item;
    ui->episodeController->updateFields(item);
    ui->seasonController->updateFields(item);
    ui->seriesController->updateFields(item);
}

void MetadataController::endEditing() {
    ui->episodeController->endEditing();
    ui->seasonController->endEditing();
    ui->seriesController->endEditing();
}

void MetadataController::onEditorSegment(int segment) {
    InfoPage* editors[] = {ui->episodeController, ui->seasonController, ui->seriesController};
    if (segment < 0 || segment > 2) return;
    // Refreshed before it is shown, since another editor may have written to the same item in the
    // meantime.
    editors[segment]->updateFields(curMovie);
    showEditor(segment);
}

int MetadataController::currentSegment() const { return ui->tabView->currentIndex(); }
