// A fresh home for each test of the sheets: settings and user files in a scratch
// folder, the shipped resources from the source tree, and the user's preset file made
// from the shipped list as start-up makes it.
#pragma once

#include "scratchHome.h"
#include "testsupport.h"

#include <MDB_Devices.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace kelvane::uitest {

class FreshHome : public ::testing::Test {
protected:
    std::optional<kelvane::test::ScratchHome> scratch;
    QString home;
    void SetUp() override {
        scratch.emplace();
        home = QString::fromStdString(scratch->path());
        QDir().mkpath(home + "/.local/share/Kelvane");
        MDB_Devices::createUserFile(MDB_Devices::defaultDevices());
    }
};

// Types `text` into a table cell as a person does: the edit key opens the editor,
// the old text is selected and replaced, Return ends the edit.
inline void editCell(QTableWidget* table, int row, int column, const QString& text) {
    QTableWidgetItem* item = table->item(row, column);
    ASSERT_TRUE(item);
    table->scrollToItem(item);
    table->setFocus();
    table->setCurrentCell(row, column);
    QTest::keyClick(table, Qt::Key_F2);  // the edit key, as a double click does
    auto openEditor = [table] {
        QLineEdit* found = nullptr;
        for (QLineEdit* e : table->findChildren<QLineEdit*>())
            if (e->isVisible()) found = e;
        return found;
    };
    QLineEdit* editor = openEditor();
    if (!editor) {
        table->editItem(item);
        editor = openEditor();
    }
    ASSERT_TRUE(editor) << "no editor opened; visible " << table->isVisible() << " editors "
                        << table->findChildren<QLineEdit*>().size() << " focus "
                        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                                        : "none");
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();  // the view commits the edit from its event loop
}

// Replaces the text of a line edit and ends the edit with Return.
inline void typeInto(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
    QApplication::processEvents();
}

// The message box that a sheet opened (without waiting) as its child, if any.
inline QMessageBox* openMessage(QWidget* sheet) {
    for (QMessageBox* box : sheet->findChildren<QMessageBox*>())
        if (box->isVisible()) return box;
    return nullptr;
}

}  // namespace kelvane::uitest
