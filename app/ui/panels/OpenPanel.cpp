#include "OpenPanel.h"

#include "SourceKinds.h"

#include <QAbstractItemView>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>

namespace {

// The patterns of these extensions in both cases: the file system's names are case
// sensitive here, so "*.mkv" alone would hide "EPISODE.MKV".
QString patterns(const QStringList& extensions) {
    QStringList out;
    for (const QString& extension : extensions) {
        const QString lower = QStringLiteral("*.") + extension;
        out << lower << lower.toUpper();
    }
    return out.join(QLatin1Char(' '));
}

}  // namespace

OpenPanel::OpenPanel(QWidget* parent, Kinds kinds) : QFileDialog(parent, tr("Open")) {
    setObjectName(QStringLiteral("openPanel"));
    setOption(QFileDialog::DontUseNativeDialog);
    // The filters by their names alone: each lists its extensions twice over.
    setOption(QFileDialog::HideNameFilterDetails);
    setFileMode(QFileDialog::ExistingFiles);
    setAcceptMode(QFileDialog::AcceptOpen);
    setNameFilters(nameFiltersFor(kinds));
    // The name field lists the selected folders too (Qt's lists files alone), so that it
    // shows what Open takes.
    if (auto* list = findChild<QAbstractItemView*>(QStringLiteral("listView")))
        connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, &OpenPanel::showSelectedNames);
    // Names of the folder left behind mean nothing in the one entered.
    if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        connect(this, &QFileDialog::directoryEntered, name, &QLineEdit::clear);
}

void OpenPanel::showSelectedNames() {
    auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* list = findChild<QAbstractItemView*>(QStringLiteral("listView"));
    // Not while the user types there: the list follows the field then.
    if (!name || !list || name->hasFocus()) return;
    QStringList names;
    // The entries shown; an empty field selects the folder shown itself, in its parent.
    for (const QModelIndex& row : list->selectionModel()->selectedRows())
        if (row.parent() == list->rootIndex()) names << row.data().toString();
    if (names.size() > 1)
        for (QString& one : names) one = QLatin1Char('"') + one + QLatin1Char('"');
    if (!names.isEmpty()) name->setText(names.join(QLatin1Char(' ')));
}

QStringList OpenPanel::nameFiltersFor(Kinds kinds) {
    const QString allFiles = tr("All Files (*)");
    if (kinds == Kinds::Mpeg4Files)
        return {tr("MPEG-4 files (%1)").arg(patterns({QStringLiteral("m4v"), QStringLiteral("mp4")})), allFiles};
    const QString videos = patterns(SourceKinds::videoExtensions());
    const QString images = patterns(SourceKinds::discImageExtensions());
    return {tr("Videos and discs (%1 %2)").arg(videos, images), tr("Video files (%1)").arg(videos),
            tr("Disc images (%1)").arg(images), allFiles};
}

void OpenPanel::accept() {
    auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    const QStringList paths = selectedFiles();
    // "..": up one folder, as Qt's dialog does.
    if (paths.isEmpty() || (name && name->text() == QLatin1String(".."))) return QFileDialog::accept();
    // A name typed with a slash after it: into that folder (Qt's own accept would take
    // the first of the selected paths, which may be the folder shown).
    if (name && name->text().endsWith(u'/')) {
        const QFileInfo folder(directory().absoluteFilePath(name->text()));
        if (!folder.isDir()) return QFileDialog::accept();  // no such folder: as Qt answers it
        setDirectory(folder.absoluteFilePath());
        name->clear();
        return;
    }
    for (const QString& path : paths)
        if (!QFileInfo::exists(path)) return QFileDialog::accept();  // Qt's warning names it
    m_chosen = paths;
    QDialog::accept();
}
