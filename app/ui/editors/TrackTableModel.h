// The audio, subtitle and chapter tables of the episode and movie editors, over the main
// title of the item on show. Columns are told apart by their identifiers (the header texts):
//  audio     "Name", "Language", "State", "Format"
//  subtitle  "Name", "Language", "State", "Burn", "Type"
//  chapter   "Chapter", "Title"
// "State" and "Burn" are check cells (the check-state role); "Language" is a pop-up cell
// (ComboBoxDelegate: `ChoicesRole` gives the entries, the edit role the position).
//
// Rules kept here: the last included audio track stays included; including or
// excluding a subtitle track clears its burn flag; a "Text" subtitle track cannot be
// burned (its burn cell is disabled and empty); burning a track includes it and
// reports `burned` so that the editor clears the foreign-subtitle search. Choosing the
// last language entry (the unnamed code) changes nothing. Without a title the tables
// have no rows; rows past the end show nothing. With the inclusion fixed (a finished
// file, which is not encoded again) the "State" and "Burn" cells show their state and
// cannot be changed; names and languages still can.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>

#include <memory>

class QTableView;
class Title;

class TrackTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Kind { Audio, Subtitle, Chapter };
    static constexpr int ChoicesRole = Qt::UserRole + 1;

    explicit TrackTableModel(Kind kind, QObject* parent = nullptr);
    // A model of `kind` shown by `view`: the language column's pop-up cell
    // (ComboBoxDelegate), the edit triggers and the column widths.
    static TrackTableModel* attach(QTableView* view, Kind kind, QObject* parent);

    void setTitle(const std::shared_ptr<Title>& title);
    std::shared_ptr<Title> title() const { return m_title; }
    // The column of an identifier, -1 when the table has none.
    int column(const QString& identifier) const { return int(m_columns.indexOf(identifier)); }
    void reload();
    void setInclusionFixed(bool fixed);

    // The language pop-up of a track: the code list of its ISO type followed by the
    // unnamed code "  "; the names ("Other/Unknown" for a code without one).
    static QStringList languageCodes(const QString& isoType);
    static QString languageName(const QString& isoType, const QString& code);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    // A subtitle track's burn flag changed through its cells (burned: the track is now
    // burned; false also when excluding a burned track unburned it).
    void burnToggled(bool burned);
    // A track was changed through the table (name, language, inclusion, burn-in).
    void trackEdited();

private:
    QString columnId(const QModelIndex& index) const { return m_columns.value(index.column()); }
    QVariant languageData(int row, int role) const;
    bool setLanguage(int row, int position);

    Kind m_kind;
    QStringList m_columns;
    std::shared_ptr<Title> m_title;
    bool m_inclusionFixed = false;
};
