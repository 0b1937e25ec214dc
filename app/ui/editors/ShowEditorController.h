// The season and series editors (one design, two scopes): the second and third views of
// the metadata page. They show the tags that all episodes of a season or a series share
// (show name, network, season, series description, credits as comma-separated names,
// genre, rating, media kind, advisory, poster, and one identifier: "playlistID" for the
// season, "artistID" for the series) and write edits straight into the item on show.
//
// Update All copies these values from the item on show to every other item of the
// encode list whose status is 9 (ready) and whose series is exactly the same text (and,
// for the season editor, whose season number is the same), then posts
// "metadataSeriesUpdate" {"name", "url", "series", "season"} (season -1 from the series
// editor; the pairs end at the first absent value, so without an artwork address only
// "name"), delivered before the action returns. With no such item nothing is written,
// not even into the item on show, and nothing is posted.
//
// The series editor posts "metadataViewUpdate" after a poster choice ({"url", "series"})
// and a drop ({"url"}); the season editor posts none.
#pragma once

#include "EditorPage.h"
#include "TagFields.h"
#include "ItemList.h"

class QLineEdit;

namespace Ui {
class ShowEditorController;
}

class ShowEditorController : public EditorPage {
    Q_OBJECT
public:
    enum Scope { Season, Series };
    ~ShowEditorController() override;

    Scope scope() const { return m_scope; }
    void updateFields(const std::shared_ptr<MDI_Media>& item) override;

    void controlTextDidEndEditing(QLineEdit* field);
    // Stores every text field the user changed and has not finished editing; true when
    // there was one.
    bool commitEditing();
    void endEditing() override { commitEditing(); }
    void searchClicked();
    void onTmdbBtn();
    void onUpdateAllBtn();

    // The list that Update All walks (the encode list unless replaced).
    std::function<std::shared_ptr<MediaItemList>()> encodeList;
    Ui::ShowEditorController* ui;

protected:
    ShowEditorController(Scope scope, QWidget* parent);
    void posterChoicePosted(const QUrl& thumbnail) override;
    void posterDropPosted(const QUrl& url) override;

private:
    TagName identifierTag() const;
    Scope m_scope;
    TagFields m_fields;
};
