/*
 * Edits the genre list and the genre map directly in the settings; the two tables only show them,
 * so closing the sheet has nothing to save. The list actions read the setting, store a changed
 * copy and then rebuild what is shown. A mapping refers to its genre by text, so a rename or
 * delete must also walk the map. The pop-ups hold the list in its saved order and are rebuilt
 * whenever names or order change.
 */
#include "GenresPanelController.h"

#include "ui_GenresPanelController.h"

#include <MDB_Defaults.h>
#include <MDB_SettingsKeys.h>

#include <QComboBox>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>

namespace {

QStringList savedGenreList() { return MDB_Defaults::value(MDB_SettingsKeys::GenreList).toStringList(); }
QVariantMap genreMap() { return MDB_Defaults::dictionaryValue(MDB_SettingsKeys::GenreMap); }

}  // namespace

GenresPanelController::GenresPanelController(QWidget* parent) : QDialog(parent), ui(new Ui::GenresPanelController) {
    ui->setupUi(this);
    connect(ui->addGenre, &QPushButton::clicked, this, &GenresPanelController::onAddGenre);
    connect(ui->deleteGenre, &QPushButton::clicked, this, &GenresPanelController::onDeleteGenre);
    connect(ui->moveUp, &QPushButton::clicked, this, &GenresPanelController::onMoveGenreUp);
    connect(ui->moveDown, &QPushButton::clicked, this, &GenresPanelController::onMoveGenreDown);
    connect(ui->resetDefaults, &QPushButton::clicked, this, &GenresPanelController::onResetDefaults);
    connect(ui->closeButton, &QPushButton::clicked, this, &GenresPanelController::onClose);
    connect(ui->genreList, &QTableWidget::cellChanged, this, &GenresPanelController::listEdited);
    // Both columns whole: the web's names as wide as they are, the pop-ups the rest.
    ui->genreMap->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    ui->genreMap->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
}

GenresPanelController::~GenresPanelController() {
    // The table is a child widget and outlives this destructor's body, so its signals are cut
    // first; a late cellChanged would otherwise reach listEdited after ui is deleted.
    ui->genreList->disconnect(this);
    delete ui;
}

void GenresPanelController::begin(QWidget* parent) {
    // setParent replaces the window flags, so the dialog flags are passed along; without them the
    // sheet would become a plain child inside the parent.
    if (parent && parentWidget() != parent) setParent(parent, windowFlags() | Qt::Sheet | Qt::Dialog);
    setWindowModality(Qt::WindowModal);
    reloadList();
    reloadMap();
    open();
}

void GenresPanelController::withParentWindow(QWidget* parent) {
    begin(parent);
    exec();
}

void GenresPanelController::end() { done(QDialog::Accepted); }
void GenresPanelController::onClose() { end(); }

int GenresPanelController::selectedRow() const {
    const QList<QTableWidgetItem*> selected = ui->genreList->selectedItems();
    return selected.isEmpty() ? -1 : selected.first()->row();
}

// A `select` outside the list, such as the default -1, leaves no row selected. m_filling covers
// the whole fill because setItem emits cellChanged, which would enter listEdited for each row.
void GenresPanelController::reloadList(int select) {
    m_filling = true;
    const QStringList names = savedGenreList();
    ui->genreList->setRowCount(int(names.size()));
    for (int row = 0; row < names.size(); ++row) ui->genreList->setItem(row, 0, new QTableWidgetItem(names.at(row)));
    ui->genreList->clearSelection();
    if (select >= 0 && select < names.size()) ui->genreList->selectRow(select);
    m_filling = false;
}

void GenresPanelController::reloadMap() {
    const QStringList names = savedGenreList();
    const QVariantMap map = genreMap();
    ui->genreMap->setRowCount(int(map.size()));
    int row = 0;
    // QVariantMap iterates in key order, so the rows come out sorted by the web's names.
    for (auto it = map.cbegin(); it != map.cend(); ++it, ++row) {
        auto* key = new QTableWidgetItem(it.key());
        key->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        ui->genreMap->setItem(row, 0, key);
        auto* popup = new QComboBox;
        popup->addItems(names);
        // Index -1 leaves the pop-up blank, for an unmapped name as well as for a genre that is
        // not in the list. Testing for empty text first keeps a genre with an empty name from
        // being shown as the choice of an unmapped entry.
        popup->setCurrentIndex(it.value().toString().isEmpty() ? -1 : int(names.indexOf(it.value().toString())));
        const QString webName = it.key();
        // activated fires only when the user picks an entry, so the setCurrentIndex above stores
        // nothing. The name is captured by value because the iterator is gone by then.
        connect(popup, &QComboBox::activated, this, [this, webName](int index) { mappingChosen(webName, index); });
        ui->genreMap->setCellWidget(row, 1, popup);
    }
}

// The index counts in the saved list. It fits the pop-up because every change to the list in this
// class is followed by reloadMap.
void GenresPanelController::mappingChosen(const QString& key, int index) {
    const QStringList names = savedGenreList();
    if (index < 0 || index >= names.size()) return;
    QVariantMap map = genreMap();
    map.insert(key, names.at(index));
    MDB_Defaults::setValue(MDB_SettingsKeys::GenreMap, map);
}

void GenresPanelController::listEdited(int row, int column) {
    if (m_filling) return;
    QStringList names = savedGenreList();
    if (row < 0 || row >= names.size()) return;
    // The old name is kept as a copy before the list is changed, since the mappings can only be
    // found by that text.
    const QString oldName = names.at(row);
    const QString newName = ui->genreList->item(row, column)->text();
    if (newName == oldName) return;
    names[row] = newName;
    MDB_Defaults::setValue(MDB_SettingsKeys::GenreList, names);
    QVariantMap map = genreMap();
    for (auto it = map.begin(); it != map.end(); ++it)
        if (it.value().toString() == oldName) it.value() = newName;
    MDB_Defaults::setValue(MDB_SettingsKeys::GenreMap, map);
    // Only the map is rebuilt: the list's cell already shows the typed text, but the pop-ups still
    // offer the old name.
    reloadMap();
}

void GenresPanelController::onAddGenre() {
    const int row = selectedRow();
    if (row < 0) return;
    QStringList names = savedGenreList();
    // The new entry takes the selected place and pushes the selected genre down: with B selected,
    // A, B becomes A, "New Genre", B. The new row is then selected.
    names.insert(row, tr("New Genre"));
    MDB_Defaults::setValue(MDB_SettingsKeys::GenreList, names);
    reloadList(row);
    reloadMap();
}

void GenresPanelController::onDeleteGenre() {
    const int row = selectedRow();
    QStringList names = savedGenreList();
    if (row < 0 || row >= names.size()) return;
    QMessageBox ask(QMessageBox::Question, windowTitle(),
                    tr("Delete the genre \"%1\"? The web's genres mapped to it are left unmapped.").arg(names.at(row)),
                    QMessageBox::NoButton, this);
    // Plain text shows a genre name that contains markup exactly as it was typed.
    ask.setTextFormat(Qt::PlainText);
    QPushButton* remove = ask.addButton(tr("Delete"), QMessageBox::DestructiveRole);
    ask.addButton(QMessageBox::Cancel);
    ask.setDefaultButton(QMessageBox::Cancel);
    ask.setWindowModality(Qt::WindowModal);
    ask.exec();
    // Cancel and Escape both end up here as a button other than `remove`, so only a click on
    // Delete goes on.
    if (ask.clickedButton() != remove) return;
    const QString gone = names.takeAt(row);
    MDB_Defaults::setValue(MDB_SettingsKeys::GenreList, names);
    QVariantMap map = genreMap();
    for (auto it = map.begin(); it != map.end(); ++it)
        if (it.value().toString() == gone) it.value() = QString();
    MDB_Defaults::setValue(MDB_SettingsKeys::GenreMap, map);
    // Selects the genre that moved into the gap, or the new last one: deleting row 2 of three
    // gives min(2, 1) = 1. When the list becomes empty this is -1, no selection.
    reloadList(qMin(row, int(names.size()) - 1));
    reloadMap();
}

void GenresPanelController::onMoveGenreUp() {
    const int row = selectedRow();
    QStringList names = savedGenreList();
    // Below 1 covers both no selection (-1) and the top row, which has nowhere to go.
    if (row < 1 || row >= names.size()) return;
    names.swapItemsAt(row, row - 1);
    MDB_Defaults::setValue(MDB_SettingsKeys::GenreList, names);
    reloadList(row - 1);
    // The names are the same but their order is not; stale pop-ups would hand mappingChosen an
    // index that means another genre.
    reloadMap();
}

void GenresPanelController::onMoveGenreDown() {
    const int row = selectedRow();
    QStringList names = savedGenreList();
    if (row < 0 || row >= names.size() - 1) return;
    names.swapItemsAt(row, row + 1);
    MDB_Defaults::setValue(MDB_SettingsKeys::GenreList, names);
    reloadList(row + 1);
    reloadMap();
}

void GenresPanelController::onResetDefaults() {
    // The shipped map and list are read from the registered defaults and stored as the user's own
    // values, replacing both without a question.
    const QVariantMap shipped = MDB_Defaults::registeredDefaults();
    MDB_Defaults::setValue(MDB_SettingsKeys::GenreMap, shipped.value(MDB_SettingsKeys::DefaultGenreMap));
    MDB_Defaults::setValue(MDB_SettingsKeys::GenreList, shipped.value(MDB_SettingsKeys::DefaultGenreList));
    reloadList();
    reloadMap();
}
