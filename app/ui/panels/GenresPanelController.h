// The genres sheet: the user's genre list ("Genre List") and the map from the web
// database's genre names to them ("Genre Map", "" for none). Every change reads the
// setting, changes a copy and stores it through MDB_Defaults; a renamed genre follows
// into every mapping that used it, a deleted one leaves those mappings empty. Delete
// asks first (Cancel, the default, keeps the genre). Add, delete and move need a
// selected row and otherwise do nothing.
#pragma once

#include <QDialog>

namespace Ui {
class GenresPanelController;
}

class GenresPanelController : public QDialog {
    Q_OBJECT
public:
    explicit GenresPanelController(QWidget* parent = nullptr);
    ~GenresPanelController() override;

    // Opens the sheet window-modal over `parent` without waiting; withParentWindow also
    // runs it until it is closed.
    void begin(QWidget* parent);
    void withParentWindow(QWidget* parent);
    void end();

    void onClose();
    void onResetDefaults();
    void onAddGenre();
    void onDeleteGenre();
    void onMoveGenreUp();
    void onMoveGenreDown();

private:
    void reloadList(int select = -1);
    void reloadMap();
    void listEdited(int row, int column);
    void mappingChosen(const QString& key, int index);
    int selectedRow() const;

    Ui::GenresPanelController* ui;
    bool m_filling = false;
};
