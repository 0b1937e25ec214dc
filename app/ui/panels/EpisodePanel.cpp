/*
 * Keeps the episode rows as the data and the table as a view of them: the two number boxes rewrite
 * the rows and redraw the table, and a cell edit goes through tableEdited into its row. m_filling
 * is shared by these paths and marks changes made by the code, whose signals must not be taken for
 * user input. The start season and episode have to be set before setTitles, which copies them into
 * the rows; later calls change only the boxes.
 */
#include "EpisodePanel.h"
#include "ui_EpisodePanel.h"

#include <QHeaderView>
#include <QSpinBox>
#include <QTableWidgetItem>

#include <algorithm>
#include <utility>

namespace {
// Reads the number at the start and ignores what follows: "12abc" gives 12. Digits too many for a
// qint64 give 0, because toLongLong fails.
qint64 leadingInt(const QString& text) {
    static const QRegularExpression number(QStringLiteral("^\\s*[-+]?\\d+"));
    const auto match = number.match(text);
    return match.hasMatch() ? match.captured(0).trimmed().toLongLong() : 0;
}
}  // namespace

EpisodePanel::EpisodePanel(QWidget* parent) : QDialog(parent), ui(new Ui::EpisodePanel) {
    ui->setupUi(this);
    setWindowModality(Qt::WindowModal);
    ui->episodeTable->setColumnCount(4);
    ui->episodeTable->setHorizontalHeaderLabels({tr("Include"), tr("Title"), tr("Season"), tr("Episode")});
    ui->episodeTable->verticalHeader()->hide();
    ui->episodeTable->horizontalHeader()->setStretchLastSection(true);
    connect(ui->doneBtn, &QPushButton::clicked, this, [this] { accept(); });
    connect(ui->cancelBtn, &QPushButton::clicked, this, [this] {
        m_cancelled = true;
        reject();
    });
    connect(ui->seriesText, &QLineEdit::textChanged, this, [this](const QString& text) { m_series = text; });
    connect(ui->seasonStepper, &QSpinBox::valueChanged, this, [this](int value) {
        if (m_filling) return;
        // Replaces the season in every row, including seasons typed into single cells.
        for (EpisodeRow& row : m_rows) row.season = value;
        reloadTable();
    });
    connect(ui->episodeStepper, &QSpinBox::valueChanged, this, [this](int value) {
        if (m_filling) return;
        // Numbers by position: a value of 5 over three rows gives 5, 6 and 7. A row that is not
        // included still takes its number.
        for (qsizetype k = 0; k < m_rows.size(); ++k) m_rows[k].episode = value + k;
        reloadTable();
    });
    connect(ui->episodeTable, &QTableWidget::cellChanged, this, &EpisodePanel::tableEdited);
}

EpisodePanel::~EpisodePanel() { delete ui; }

void EpisodePanel::setNumber(QSpinBox* box, qint64 value) {
    // The former flag is put back rather than cleared, because run() calls this with the flag
    // already set and needs it to stay set for its next step.
    const bool filling = std::exchange(m_filling, true);
    // Clamped while still 64 bits wide, so the cast to int cannot cut the value. Only the box is
    // limited; the member and the rows keep the number as given.
    box->setValue(int(std::clamp<qint64>(value, box->minimum(), box->maximum())));
    m_filling = filling;
}

void EpisodePanel::setSeriesName(const QString& name) {
    m_series = name;
    ui->seriesText->setText(name);
}

void EpisodePanel::setStartSeason(qint64 season) {
    m_season = season;
    setNumber(ui->seasonStepper, season);
}

void EpisodePanel::setStartEpisode(qint64 episode) {
    m_episode = episode;
    setNumber(ui->episodeStepper, episode);
}

void EpisodePanel::setTitles(const QList<qint64>& titles) {
    m_rows.clear();
    // With start episode 5, the titles 3 and 7 become episodes 5 and 6: the position counts, not
    // the title number.
    for (qsizetype k = 0; k < titles.size(); ++k) m_rows << EpisodeRow{true, titles[k], m_season, m_episode + k};
}

bool EpisodePanel::run() {
    m_cancelled = false;
    m_filling = true;
    ui->seriesText->setText(m_series);
    setNumber(ui->seasonStepper, m_season);
    setNumber(ui->episodeStepper, m_episode);
    m_filling = false;
    reloadTable();
    exec();
    return !m_cancelled;
}

void EpisodePanel::reloadTable() {
    // setItem emits cellChanged, so without the flag each cell filled here would run tableEdited.
    // The flag is cleared at the end whatever it was before, so a caller cannot count on it
    // staying set across this call.
    m_filling = true;
    ui->episodeTable->setRowCount(int(m_rows.size()));
    for (int r = 0; r < m_rows.size(); ++r) {
        auto* include = new QTableWidgetItem;
        include->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        include->setCheckState(m_rows[r].include ? Qt::Checked : Qt::Unchecked);
        ui->episodeTable->setItem(r, 0, include);
        auto* title = new QTableWidgetItem(QString::number(m_rows[r].titleID));
        // Without the editable flag the title number is read-only, which is why tableEdited has no
        // case for column 1.
        title->setFlags(Qt::ItemIsEnabled);
        ui->episodeTable->setItem(r, 1, title);
        ui->episodeTable->setItem(r, 2, new QTableWidgetItem(QString::number(m_rows[r].season)));
        ui->episodeTable->setItem(r, 3, new QTableWidgetItem(QString::number(m_rows[r].episode)));
    }
    m_filling = false;
}

void EpisodePanel::tableEdited(int row, int column) {
    if (m_filling || row < 0 || row >= m_rows.size()) return;
    QTableWidgetItem* cell = ui->episodeTable->item(row, column);
    if (!cell) return;
    if (column == 0) m_rows[row].include = cell->checkState() == Qt::Checked;
    if (column == 2) m_rows[row].season = leadingInt(cell->text());
    if (column == 3) m_rows[row].episode = leadingInt(cell->text());
}
