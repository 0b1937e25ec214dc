// The genres sheet as a person uses it: renames follow into the map, deletions leave
// the map's entries empty, add and move keep to the selected row, Reset brings back
// the shipped genres.
#include "GenresPanelController.h"
#include "freshHome.h"
#include "uiTestSupport.h"

#include <MDB_Defaults.h>

#include <QComboBox>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>

namespace {

using kelvane::uitest::FreshHome;
using kelvane::uitest::screenshot;

// Drives the genres sheet with real clicks and cell edits, then checks two things: what the
// defaults store holds and what the two tables show. The fixture seeds a small genre list and map,
// opens the sheet over a parent window and keeps pointers to its tables. The reading helpers go to
// the store afresh on each call, so a change shown on screen but not saved fails the test. Within
// a test the steps build on each other: row numbers refer to the list as the earlier steps left
// it.
class Genres : public FreshHome {
protected:
    QWidget parent;
    std::unique_ptr<GenresPanelController> sheet;
    QTableWidget* list = nullptr;
    QTableWidget* map = nullptr;

    // The seed is stored before the sheet is built, so the sheet can't start from other genres.
    // Two keys share "Crime", which lets a test see that a rename reaches more than one entry, and
    // "Soap" starts out unmapped.
    void SetUp() override {
        FreshHome::SetUp();
        MDB_Defaults::setValue("Genre List", QStringList{"Drama", "Comedy", "Crime"});
        MDB_Defaults::setValue(
            "Genre Map",
            QVariantMap{
                {"Drama", "Drama"}, {"Krimi", "Crime"}, {"Policier", "Crime"}, {"Comedy", "Comedy"}, {"Soap", ""}});
        sheet = std::make_unique<GenresPanelController>();
        parent.resize(700, 500);
        parent.show();
        sheet->begin(&parent);
        ASSERT_TRUE(kelvane::uitest::waitForExposed(sheet.get()));
        list = sheet->findChild<QTableWidget*>("genreList");
        map = sheet->findChild<QTableWidget*>("genreMap");
    }
    void click(const char* name) { QTest::mouseClick(sheet->findChild<QPushButton*>(name), Qt::LeftButton); }
    // Item views take mouse events on their viewport, and visualItemRect gives viewport
    // coordinates, so the click has to go there and not to the table itself.
    void select(int row) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row, 0)).center());
    }
    QStringList genres() const { return MDB_Defaults::value("Genre List").toStringList(); }
    QVariantMap mapping() const { return MDB_Defaults::dictionaryValue("Genre Map"); }
    // Finds the row by its key in column 0 and returns the combo box set as cell widget in column
    // 1. The result is null for an unknown key, and callers use it unchecked, so pass only keys
    // that are in the map.
    QComboBox* popupFor(const QString& key) const {
        for (int r = 0; r < map->rowCount(); ++r)
            if (map->item(r, 0)->text() == key) return qobject_cast<QComboBox*>(map->cellWidget(r, 1));
        return nullptr;
    }
};

TEST_F(Genres, RenamingAGenreFollowsIntoEveryMappingAndDeletingOneEmptiesThem) {
    EXPECT_EQ(list->rowCount(), 3);
    EXPECT_EQ(map->rowCount(), 5);
    EXPECT_EQ(popupFor("Krimi")->currentText(), "Crime");
    EXPECT_EQ(popupFor("Soap")->currentIndex(), -1);
    // The map's columns are whole: the web's names and the pop-ups with their headers.
    QHeaderView* header = map->horizontalHeader();
    EXPECT_GE(header->sectionSize(1), header->sectionSizeHint(1));
    // The right edge of column 1 must lie within the viewport, or part of it could be seen only by
    // scrolling.
    EXPECT_LE(header->sectionViewportPosition(1) + header->sectionSize(1), map->viewport()->width());
    EXPECT_GE(popupFor("Krimi")->width(), popupFor("Krimi")->minimumSizeHint().width());
    screenshot(sheet.get(), "genres");

    kelvane::uitest::editCell(list, 2, 0, "True Crime");
    EXPECT_EQ(genres(), (QStringList{"Drama", "Comedy", "True Crime"}));
    EXPECT_EQ(mapping().value("Krimi").toString(), "True Crime");
    EXPECT_EQ(mapping().value("Policier").toString(), "True Crime");
    EXPECT_EQ(mapping().value("Drama").toString(), "Drama");
    EXPECT_EQ(popupFor("Krimi")->currentText(), "True Crime");

    // Deleting asks first; Cancel keeps the genre.
    auto answer = [](const char* button) {
        // Set up before the click that opens the box, because a modal box can hold up that click
        // until it is answered. The button text is captured by value since the handler outlives
        // this call.
        kelvane::uitest::whenModalOpens([button](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text().toStdString(),
                      "Delete the genre \"True Crime\"? The web's genres mapped to it are left unmapped.");
            screenshot(box, "genres-delete");
            for (QAbstractButton* b : box->buttons())
                if (b->text() == button) b->click();
        });
    };
    select(2);
    answer("Cancel");
    click("deleteGenre");
    EXPECT_EQ(genres(), (QStringList{"Drama", "Comedy", "True Crime"}));
    EXPECT_EQ(mapping().value("Krimi").toString(), "True Crime");
    select(2);
    answer("Delete");
    click("deleteGenre");
    EXPECT_EQ(genres(), (QStringList{"Drama", "Comedy"}));
    // A missing key would read as an empty string too; the pop-up lookup for "Krimi" below also
    // needs its row to be still there.
    EXPECT_EQ(mapping().value("Krimi").toString(), "");
    EXPECT_EQ(mapping().value("Policier").toString(), "");
    EXPECT_EQ(mapping().value("Comedy").toString(), "Comedy");
    EXPECT_EQ(popupFor("Krimi")->currentIndex(), -1) << "no selection for an unmapped genre";

    // Mapping through the pop-up stores the chosen name.
    QComboBox* soap = popupFor("Soap");
    soap->setCurrentIndex(0);
    // Qt emits activated only for a user's choice, not for setCurrentIndex, so the test emits it
    // itself. Index 0 is "Drama", the first genre left.
    emit soap->activated(0);
    EXPECT_EQ(mapping().value("Soap").toString(), "Drama");
}

TEST_F(Genres, AddAndMoveWorkOnTheSelectedRowAndResetBringsBackTheShippedGenres) {
    // Nothing selected: nothing happens.
    for (const char* button : {"addGenre", "deleteGenre", "moveUp", "moveDown"}) click(button);
    EXPECT_EQ(genres(), (QStringList{"Drama", "Comedy", "Crime"}));

    select(0);
    // The new genre goes in above the selected row: with row 0 selected it becomes the first.
    click("addGenre");
    EXPECT_EQ(genres(), (QStringList{"New Genre", "Drama", "Comedy", "Crime"}));
    select(0);
    click("moveUp");  // the first row cannot go up
    EXPECT_EQ(genres().first(), "New Genre");
    click("moveDown");
    EXPECT_EQ(genres(), (QStringList{"Drama", "New Genre", "Comedy", "Crime"}));
    // Row 3 is "Crime". The refused move leaves it selected, so the following move up swaps it
    // with "Comedy" in row 2.
    select(3);
    click("moveDown");  // the last row cannot go down
    click("moveUp");
    EXPECT_EQ(genres(), (QStringList{"Drama", "New Genre", "Crime", "Comedy"}));
    EXPECT_EQ(popupFor("Drama")->count(), 4) << "the pop-ups offer the new list";

    click("resetDefaults");
    const QVariantMap shipped = MDB_Defaults::registeredDefaults();
    EXPECT_EQ(genres(), shipped.value("Default Genre List").toStringList());
    EXPECT_EQ(mapping(), shipped.value("Default Genre Map").toMap());
    // Without this, an absent shipped list would compare equal to an emptied one and the check
    // above would pass.
    EXPECT_FALSE(genres().isEmpty());
    EXPECT_EQ(map->rowCount(), mapping().size());
    click("closeButton");
    EXPECT_FALSE(sheet->isVisible());
}

}  // namespace
