// Driving the search-results sheet as a person does, for the windows' tests: opening it
// with an editor's Search… button and acting in it once it has settled, choosing a row
// with a click, and waiting until every poster, series record and search it asked for
// has arrived (a hang is a test failure).
#pragma once

#include "ImageCache.h"
#include "SearchResultsPanelController.h"
#include "eventLoop.h"
#include "uiTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace kelvane::uitest {

// Lets queued events run a few turns (answers that arrived post their own follow-ups),
// and the posters still being read arrive.
inline void settleEvents() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    ImageCache::shared().waitForIdle();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

inline void waitSheetIdle(SearchResultsPanelController* sheet) {
    ASSERT_TRUE(kelvane::test::waitUntil([&] { return !sheet->isBusy(); }, "the sheet to be idle"));
    settleEvents();
}

inline void clickResultRow(QTableWidget* list, int row) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row, 0)).center());
}

// Clicks `search` and runs `inside` in `sheet` once it is open and idle; the sheet must
// be the modal window that opens.
inline void inSearchSheet(QAbstractButton* search, SearchResultsPanelController* sheet,
                          const std::function<void(SearchResultsPanelController*)>& inside) {
    bool opened = false;
    whenModalOpens([&](QWidget* modal) {
        opened = modal == sheet;
        waitSheetIdle(sheet);
        inside(sheet);
    });
    QTest::mouseClick(search, Qt::LeftButton);
    EXPECT_TRUE(opened);
    settleEvents();
}

}  // namespace kelvane::uitest
