/*
 * Asks for another search name after a failed look-up, or for leave to skip it. The caller fills
 * in the name and the failure, calls run(), which blocks, then reads skipSearch() and the new name
 * from the fields.
 */
#include "SearchPanel.h"
#include "ui_SearchPanel.h"

#include "MDB_LookupListener.h"

SearchPanel::SearchPanel(QWidget* parent) : QDialog(parent), ui(new Ui::SearchPanel) {
    ui->setupUi(this);
    setWindowModality(Qt::WindowModal);
    // Both buttons accept the dialog, so its result code cannot tell them apart; the skip flag
    // does.
    connect(ui->skipBtn, &QPushButton::clicked, this, [this] {
        m_skip = true;
        accept();
    });
    connect(ui->searchBtn, &QPushButton::clicked, this, [this] {
        m_skip = false;
        accept();
    });
}

SearchPanel::~SearchPanel() { delete ui; }

void SearchPanel::setSearchName(const QString& name, qint64 season, qint64 episode) {
    ui->currentName->setText(name);
    ui->newName->setText(name);
    ui->currentSeason->setText(QString::number(season));
    ui->newSeason->setText(QString::number(season));
    ui->currentEpisode->setText(QString::number(episode));
    ui->newEpisode->setText(QString::number(episode));
}

void SearchPanel::setFailure(const MDB_LookupFailure& failure) {
    const bool failed = failure.kind != MDB_LookupFailure::None;
    setWindowTitle(failed ? tr("Look-up Failed") : tr("Nothing Found"));
    ui->intro->setText(failure.text() + QLatin1Char(' ') +
                       (failed ? tr("Search again once that is mended, or skip the look-up.")
                               : tr("Search under another name, or skip the look-up.")));
}

// A flag set through setSkipSearch() before this call is overwritten; the Search button is what
// turns it off.
void SearchPanel::run() {
    // Closing the window without a button skips, as nothing new was asked for.
    m_skip = true;
    exec();
}

QString SearchPanel::newName() const { return ui->newName->text(); }
QString SearchPanel::currentName() const { return ui->currentName->text(); }
