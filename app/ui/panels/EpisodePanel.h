// The episode panel: a modal sheet in which the user says which titles of a source are
// episodes and which season and episode each one is. The caller presets the series
// name, the start season and episode and the title numbers; `run` shows it and returns
// when it closes; the rows, the series name and whether it was cancelled are read after.
// The season and the first episode have one number box each, whose changes renumber
// every row; numbers typed into the table are read as integers (text without a leading
// number gives 0).
#pragma once
#include "EncodeBrowserWindow.h"
#include <QDialog>

class QSpinBox;

namespace Ui {
class EpisodePanel;
}

class EpisodePanel : public QDialog {
    Q_OBJECT
public:
    explicit EpisodePanel(QWidget* parent = nullptr);
    ~EpisodePanel() override;
    void setSeriesName(const QString& name);
    void setStartSeason(qint64 season);
    void setStartEpisode(qint64 episode);
    // One row per title: included, the start season, the start episode plus its position.
    void setTitles(const QList<qint64>& titles);
    // Shows the panel modally; false when the user cancelled.
    bool run();
    bool isCancelled() const { return m_cancelled; }
    const QList<EpisodeRow>& panelArray() const { return m_rows; }
    QString seriesName() const { return m_series; }
    Ui::EpisodePanel* ui;

private:
    void reloadTable();
    // Shows `value` in `box` (within its range) without renumbering the rows.
    void setNumber(QSpinBox* box, qint64 value);
    void tableEdited(int row, int column);
    QString m_series;
    qint64 m_season = 1, m_episode = 1;
    QList<EpisodeRow> m_rows;
    bool m_cancelled = false;
    bool m_filling = false;
};
