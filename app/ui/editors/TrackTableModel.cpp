/*
 * Presents the tracks or chapters of one title as an editable table, reading the title afresh for
 * each request instead of keeping copies. The kind picks the column names, and those names, not
 * column numbers, decide in flags, data and setData what a cell does. Edits go straight into the
 * title; then the views are told, by dataChanged for a local change or by a full reset when
 * several cells may differ, and trackEdited is emitted last. Without a title there are no rows,
 * and the row checks keep the other methods from touching a null title.
 */
#include "TrackTableModel.h"

#include "ComboBoxDelegate.h"
#include "MDB_Utility.h"
#include "Title.h"

#include <QHeaderView>
#include <QTableView>

namespace {
// Ends each language list, so its position is the list's size minus one; languageData and
// setLanguage both rely on that.
const QString unnamedCode = QStringLiteral("  ");
const QString otherLanguage = QStringLiteral("Other/Unknown");
}  // namespace

TrackTableModel::TrackTableModel(Kind kind, QObject* parent) : QAbstractTableModel(parent), m_kind(kind) {
    switch (kind) {
    case Audio: m_columns = {"Name", "Language", "State", "Format"}; break;
    case Subtitle: m_columns = {"Name", "Language", "State", "Burn", "Type"}; break;
    case Chapter: m_columns = {"Chapter", "Title"}; break;
    }
}

// A view takes ownership of neither its model nor its delegates, so both are created as children
// of `parent`, which has to outlive their use by the view. The chapter table has no "Language"
// column: column() gives -1 and no delegate is set.
TrackTableModel* TrackTableModel::attach(QTableView* view, Kind kind, QObject* parent) {
    auto* model = new TrackTableModel(kind, parent);
    view->setModel(model);
    const int language = model->column(QStringLiteral("Language"));
    if (language >= 0) view->setItemDelegateForColumn(language, new ComboBoxDelegate(parent));
    view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::SelectedClicked);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    view->horizontalHeader()->setStretchLastSection(true);
    return model;
}

// The reset makes the views ask for the flags again, so the check cells change between fixed and
// changeable at once.
void TrackTableModel::setInclusionFixed(bool fixed) {
    beginResetModel();
    m_inclusionFixed = fixed;
    endResetModel();
}

void TrackTableModel::setTitle(const std::shared_ptr<Title>& title) {
    beginResetModel();
    m_title = title;
    endResetModel();
}

// Nothing is cached here, so an empty reset is enough to show changes made to the title from
// outside. As with any model reset, the view loses its selection.
void TrackTableModel::reload() {
    beginResetModel();
    endResetModel();
}

QStringList TrackTableModel::languageCodes(const QString& isoType) {
    // A type other than "iso639-2" gets the two-letter list, an empty or unknown type included.
    QStringList codes =
        isoType == QLatin1String("iso639-2") ? MDB_Utility::commonISO639_2() : MDB_Utility::commonISO639_1();
    codes << unnamedCode;
    return codes;
}

QString TrackTableModel::languageName(const QString& isoType, const QString& code) {
    const auto& table = isoType == QLatin1String("iso639-2") ? MDB_Utility::iso639_2() : MDB_Utility::iso639_1();
    return table.objectForKey(code).value_or(otherLanguage);
}

int TrackTableModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent is a cell, and cells have no children.
    if (parent.isValid() || !m_title) return 0;
    switch (m_kind) {
    case Audio: return int(m_title->numberAudioTracks());
    case Subtitle: return int(m_title->numberSubtitleTracks());
    case Chapter: return int(m_title->numberChapterMarkers());
    }
    return 0;
}

int TrackTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant TrackTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return m_columns.value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags TrackTableModel::flags(const QModelIndex& index) const {
    // The row is checked against the title's present count, as an index may be older than the last
    // change of tracks.
    if (!index.isValid() || !m_title || index.row() >= rowCount()) return Qt::NoItemFlags;
    const QString id = columnId(index);
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (id == QLatin1String("State")) return m_inclusionFixed ? f : f | Qt::ItemIsUserCheckable;
    if (id == QLatin1String("Burn")) {
        // Without ItemIsEnabled the cell is greyed out; setData relies on the missing check flag
        // to refuse the burn.
        if (m_title->subtitleTrackType(index.row()) == QLatin1String("Text")) return Qt::ItemIsSelectable;
        return m_inclusionFixed ? f : f | Qt::ItemIsUserCheckable;
    }
    if (id == QLatin1String("Language") || (id == QLatin1String("Name") && m_kind != Chapter) ||
        (id == QLatin1String("Title") && m_kind == Chapter))
        return f | Qt::ItemIsEditable;
    return f;
}

// Serves the pop-up cell by role: the entry names, the name shown, or the position to select. The
// names follow the order of languageCodes, so a position means the same here and in setLanguage.
QVariant TrackTableModel::languageData(int row, int role) const {
    const QString type = m_kind == Audio ? m_title->audioTrackIsoType(row) : m_title->subtitleTrackIsoType(row);
    const QString code = m_kind == Audio ? m_title->audioTrackIsoName(row) : m_title->subtitleTrackIsoName(row);
    const QStringList codes = languageCodes(type);
    QStringList names;
    for (const QString& c : codes) names << languageName(type, c);
    const QString name = languageName(type, code);
    if (role == ChoicesRole) return names;
    if (role == Qt::DisplayRole) return name;
    if (role == Qt::EditRole) {
        // The track's code; the unnamed entry for a code that is not in the list.
        const qsizetype at = codes.indexOf(code);
        // With three listed codes and the unnamed one, the list has four entries: a track code
        // found at 1 gives 1, while a code that is missing gives 3, as does the unnamed code
        // itself.
        return int(at >= 0 && at < codes.size() - 1 ? at : codes.size() - 1);
    }
    return {};
}

QVariant TrackTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !m_title || index.row() >= rowCount()) return {};
    const int row = index.row();
    const QString id = columnId(index);
    if (id == QLatin1String("Language")) return languageData(row, role);
    if (id == QLatin1String("State")) {
        // Check cells answer the check-state role alone, so no text appears beside the box.
        if (role != Qt::CheckStateRole) return {};
        const bool on = m_kind == Audio ? m_title->audioTrackIncluded(row) : m_title->subtitleTrackIncluded(row);
        return on ? Qt::Checked : Qt::Unchecked;
    }
    if (id == QLatin1String("Burn")) {
        if (role != Qt::CheckStateRole || m_title->subtitleTrackType(row) == QLatin1String("Text")) return {};
        return m_title->subtitleBurnState(row) ? Qt::Checked : Qt::Unchecked;
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    switch (m_kind) {
    case Audio:
        if (id == QLatin1String("Name")) return m_title->audioTrackName(row);
        if (id == QLatin1String("Format"))
            return QStringLiteral("%1, %2").arg(m_title->audioTrackCodec(row), m_title->audioTrackChannels(row));
        break;
    case Subtitle:
        if (id == QLatin1String("Name")) return m_title->subtitleTrackName(row);
        if (id == QLatin1String("Type")) return m_title->subtitleTrackType(row);
        break;
    case Chapter:
        // Chapters are numbered from 1 for display; row 0 shows 1.
        if (id == QLatin1String("Chapter")) return row + 1;
        if (id == QLatin1String("Title")) return m_title->chapterMarkers().value(row);
        break;
    }
    return {};
}

// Turns a pop-up position back into a code using the same list that languageData offered for this
// track. False means that nothing was stored, and setData then emits no signal.
bool TrackTableModel::setLanguage(int row, int position) {
    const QString type = m_kind == Audio ? m_title->audioTrackIsoType(row) : m_title->subtitleTrackIsoType(row);
    const QStringList codes = languageCodes(type);
    // The last entry stands for a code without a name: nothing to store.
    if (position < 0 || position >= codes.size() - 1) return false;
    const QString code = codes[position];
    const QString name = languageName(type, code);
    if (m_kind == Audio)
        m_title->setAudioLanguage(row, name, code);
    else
        m_title->setSubtitleLanguage(row, name, code);
    return true;
}

// For the check cells the passed value is not read: the title's present state is flipped. False
// means the title is unchanged.
bool TrackTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || !m_title || index.row() >= rowCount()) return false;
    const int row = index.row();
    const QString id = columnId(index);
    if (id == QLatin1String("State") && role == Qt::CheckStateRole) {
        if (m_inclusionFixed) return false;
        if (m_kind == Audio) {
            const bool included = m_title->audioTrackIncluded(row);
            // The last included track stays included.
            if (included && m_title->numberIncludedAudioTracks() < 2) return false;
            m_title->includeAudioTrack(!included, row);
            emit dataChanged(index, index);
            emit trackEdited();
            return true;
        }
        // Read before the flag is cleared below, since afterwards there is no telling whether
        // burnToggled has to be sent.
        const bool wasBurned = m_title->subtitleBurnState(row);
        m_title->includeSubtitleTrack(!m_title->subtitleTrackIncluded(row), row);
        m_title->setSubtitleBurnState(row, false);
        reload();
        if (wasBurned) emit burnToggled(false);
        emit trackEdited();
        return true;
    }
    if (id == QLatin1String("Burn") && role == Qt::CheckStateRole) {
        // flags() already covers both refusals, a "Text" track and a fixed inclusion, so the two
        // methods cannot disagree.
        if (!(flags(index) & Qt::ItemIsUserCheckable)) return false;
        const bool burned = !m_title->subtitleBurnState(row);
        m_title->setSubtitleBurnState(row, burned);
        // Taking the burn flag off leaves the track included.
        if (burned) m_title->includeSubtitleTrack(true, row);
        // The track's "State" cell may have changed along with "Burn", so the whole table is
        // refreshed before the signals go out.
        reload();
        emit burnToggled(burned);
        emit trackEdited();
        return true;
    }
    if (role != Qt::EditRole) return false;
    if (id == QLatin1String("Language")) {
        if (!setLanguage(row, value.toInt())) return false;
        // The whole row is announced, not just the language cell, so whatever else the title shows
        // differently for the new language is redrawn too.
        emit dataChanged(index.siblingAtColumn(0), index.siblingAtColumn(columnCount() - 1));
        emit trackEdited();
        return true;
    }
    // What remains is plain text: a track name or a chapter title. Other columns, such as "Format"
    // or "Type", end in the false branch.
    const QString text = value.toString();
    if (m_kind == Audio && id == QLatin1String("Name"))
        m_title->renameAudioTrack(text, row);
    else if (m_kind == Subtitle && id == QLatin1String("Name"))
        m_title->renameSubtitleTrack(text, row);
    else if (m_kind == Chapter && id == QLatin1String("Title"))
        m_title->setChapterMarkerTitle(text, row);
    else
        return false;
    emit dataChanged(index, index);
    emit trackEdited();
    return true;
}
