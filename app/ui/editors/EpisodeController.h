// The episode editor: the first view of the metadata page. It shows one queued episode
// (MDI_TvShow) and writes every edit straight into it: the tags (name, descriptions,
// TV fields, credits as comma-separated names, genre, rating, media kind, advisory,
// release date as the UTC day "YYYY-MM-DD", content ID), the output file's name (last
// path component only, made a safe file name), the poster, and the encode settings: the
// main title, its audio, subtitle and chapter tables, the filters, the devices, the
// HD-plus-SD choice and the carrying over of the source video.
//
// Notifications (default centre, object = the editor, delivered before the action
// returns): "metadataNameUpdate" {"name"} when editing of the name ends;
// "metadataSearchUpdate" {"search", "episode"} after the search-results sheet, unless the
// same episode was chosen and the item's status was not 7 while the sheet was open
// (SearchChoice::wanted); "metadataViewUpdate" {"url"}
// after a poster choice or a drop.
//
// Rules: a combed main title switches decomb and detelecine on; the video is carried
// over only while the item allows it (`canPassthru`); the last included audio track
// stays included; burning a subtitle clears the foreign-subtitle search; a "Text"
// subtitle cannot be burned. An item whose status is 0 shows "Has no valid Title!" and
// is not held, so edits reach no item.
#pragma once

#include "EditorPage.h"
#include "TagFields.h"

class QLineEdit;
struct SearchChoice;
class Title;
class TrackTableModel;
struct VideoFields;

namespace Ui {
class EpisodeController;
}

class EpisodeController : public EditorPage {
    Q_OBJECT
public:
    explicit EpisodeController(QWidget* parent = nullptr);
    ~EpisodeController() override;

    void updateFields(const std::shared_ptr<MDI_Media>& item) override;
    // Stores what is being typed as Tab would: the name with "metadataNameUpdate" (the
    // item on show is the one selected), every other text field, the file name.
    void endEditing() override;

    // Actions.
    void titleChanged();
    void makeHDSDChanged();
    void filterChanged();
    void searchForeignChanged();
    void onIncludeMarkersBtn();
    void primaryDeviceChanged();
    void secondaryDeviceChanged();
    void onPassthruVideoBtn();
    void searchClicked();
    // The search-results sheet has closed with `choice`.
    void searchFinished(const SearchChoice& choice);
    void onTmdbBtn();
    // Editing of a text field ended.
    void controlTextDidEndEditing(QLineEdit* field);
    // A date was picked: stored as the UTC day.
    void releaseDateChanged(const QDateTime& date);

    TrackTableModel* audioModel() const { return m_audio; }
    TrackTableModel* subtitleModel() const { return m_subtitles; }
    TrackTableModel* chapterModel() const { return m_chapters; }
    Ui::EpisodeController* ui;

protected:
    void posterChoicePosted(const QUrl& thumbnail) override;
    void posterDropPosted(const QUrl& url) override;

private:
    void updateVideoFields(const Title& title);
    VideoFields videoFields() const;
    void setPassthruState();
    void reloadTables();
    void fillDevices();

    TagFields m_fields;
    TrackTableModel* m_audio = nullptr;
    TrackTableModel* m_subtitles = nullptr;
    TrackTableModel* m_chapters = nullptr;
};
