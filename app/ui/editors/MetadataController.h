// The metadata page of the information pane: the episode, season and series editors
// under one segmented control ("Episode", "Season", "Series"). Showing an item passes it
// to all three editors; choosing a segment refreshes that editor with the current item
// and shows it. The page hands the main window on to the editors.
#pragma once

#include "InfoPage.h"

class EpisodeController;
class SeasonController;
class SeriesController;
class QButtonGroup;

namespace Ui {
class MetadataController;
}

class MetadataController : public InfoPage {
    Q_OBJECT
public:
    explicit MetadataController(QWidget* parent = nullptr);
    ~MetadataController() override;

    void setWindow(QWidget* window) override;
    void updateFields(const std::shared_ptr<MDI_Media>& item) override;
    // The three editors' edits still being typed.
    void endEditing() override;
    // 0 episode, 1 season, 2 series; any other segment does nothing.
    void onEditorSegment(int segment);
    int currentSegment() const;

    EpisodeController* episodeController() const;
    SeasonController* seasonController() const;
    SeriesController* seriesController() const;
    QButtonGroup* editorSegment() const { return m_segment; }
    Ui::MetadataController* ui;

private:
    void showEditor(int segment);
    std::shared_ptr<MDI_Media> curMovie;
    QButtonGroup* m_segment;
};
