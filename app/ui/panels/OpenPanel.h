// The Open panel: chooses files and folders, several at once. A DVD folder, a Blu-ray
// folder or a series folder is a source as much as a video file is, and Qt's own file
// dialog chooses either files or one folder, not both. This is Qt's file dialog of its
// own kind (not the desktop's), in which Open takes the selected or typed folders as
// they are instead of going into them (the name field lists the selected folders with
// the files); a double click still goes into a folder, as does a folder typed with a
// slash after it ("Show/"), and ".." typed still goes up. Its filters offer the kinds of
// sources of the browser it opens for first and "All Files" last; folders always show.
//
// Main thread only. A missing name typed in the field is refused as Qt refuses it (a
// warning, the panel stays open).
#pragma once

#include <QFileDialog>
#include <QStringList>

class OpenPanel : public QFileDialog {
    Q_OBJECT
public:
    // The sources of the encode browser (video files, disc images, disc and series
    // folders) or the retag browser's MPEG-4 files.
    enum class Kinds { Sources, Mpeg4Files };

    explicit OpenPanel(QWidget* parent = nullptr, Kinds kinds = Kinds::Sources);

    // The filters for `kinds`, "All Files (*)" last.
    static QStringList nameFiltersFor(Kinds kinds);
    // Once accepted: every chosen path, in the panel's order.
    QStringList chosenPaths() const { return m_chosen; }

public slots:
    void accept() override;

private:
    void showSelectedNames();
    QStringList m_chosen;
};
