// The preferences sheet: the device presets of new items, the SD rendition, language
// and country, audio and subtitle choices, the transcoder's filters, tagging options,
// the extra-tag groups with their defaults, and the destination and iTunes folders
// (kept as bookmarks, here the folders' absolute paths). Every control writes its
// setting through MDB_Defaults the moment it changes; there is no Cancel. It opens the
// device-preset editor over itself. The movie database's address and API key, which
// every look-up uses, are edited there too (the key masked; an empty field removes the
// setting, so the built-in address applies); Test asks it once, off the main thread,
// and says what came back.
//
// Failures: without a destination folder that resolves, or with one where no file can
// be made (read-only: its reason under the text), the alert "Choose a Destination
// folder before any item can be transcoded." comes up when the sheet opens and
// whenever Close is pressed (or Escape, or the window's close button), and the sheet
// stays open. The destination chooser refuses
// such a folder with its reason, and keeps the folder chosen before. An iTunes folder that does not
// resolve switches "Add iTunes" off and disables it until a folder is chosen; one
// without an import folder ("Automatically Add to iTunes") is said so under it (judged
// again at each opening), and choosing it does not switch "Add iTunes" on. Folder choices that are not existing
// folders store nothing.
#pragma once

#include <QDialog>
#include <QMap>

#include <memory>
#include <optional>

class DevicesPanelController;
namespace MDB_WebLookup {
class CancelState;
}
class QFileDialog;

namespace Ui {
class PreferencesPanelController;
}

class PreferencesPanelController : public QDialog {
    Q_OBJECT
public:
    explicit PreferencesPanelController(QWidget* parent = nullptr);
    ~PreferencesPanelController() override;

    // Fills the sheet on its first opening, stores the destination bookmark again and
    // opens the sheet window-modal over `parent` without waiting (the alert follows when
    // there is no destination); withParentWindow also runs it until it is closed.
    void begin(QWidget* parent);
    void withParentWindow(QWidget* parent);
    void end();
    // Escape and the window's close button: the same as Close.
    void reject() override { onClose(); }

    DevicesPanelController* panelController() const { return m_devices; }
    QString getPrimaryDevice() const;

    // Actions (the controls call them).
    void onClose();
    void onReset();
    void onDevices();
    void primaryDeviceChanged();
    void secondaryDeviceChanged();
    void languageChanged();
    void countryChanged();
    void onMetadataSegment(int segment);
    // The folder choosers: directory dialogs opened over the sheet without waiting.
    QFileDialog* chooseDestination();
    QFileDialog* chooseITunes();
    void destinationPathChanged(const QString& folder);
    void itunesPathChanged(const QString& folder);
    // The movie database's test: one request, answered in the result line.
    void onWebTest();

private:
    void awakeFromNib();
    // The note under "Add iTunes" for a chosen folder without an import folder.
    void showITunesNote(const std::optional<QString>& folder);
    // The note under "Keep the source video" while it is ticked and a filter it cannot
    // go with is on (a kept video is never filtered): every item is transcoded then.
    void showPassthruNote();
    // The sheet grows to show a line that appeared (`lineAppeared`, or a note under a
    // box) whole rather than squeezing the boxes around it, kept inside the screen as
    // every window is; once no note shows, it goes back to the height it had before.
    void fitHeight(bool lineAppeared = false);
    void populatePanel();
    // The line under Test before a test: what a missing movie-database key means, or
    // nothing when it is set.
    void showWebKeyNote();
    void fillDevicePopups();
    void showPrimary(const QString& name);
    void showSecondary(const QString& name);
    void reloadMetadataTable();
    void metadataCellChanged(int row, int column);
    // The alert of a destination that cannot be used; `problem` says why, when it is
    // more than a missing choice.
    void alertDestination(const QString& problem = {});
    // Why the stored destination cannot take finished files: empty text for none that
    // resolves, else the folder and its reason; none when it can.
    std::optional<QString> destinationProblem() const;

    Ui::PreferencesPanelController* ui;
    DevicesPanelController* m_devices = nullptr;
    // The running web test; cancelled by the next one and when the sheet goes.
    std::shared_ptr<MDB_WebLookup::CancelState> m_webTest;
    bool m_loaded = false;
    bool m_filling = false;
    // The height before the sheet last grew for a line; -1 when it has not grown.
    int m_heightBeforeGrowing = -1;
};
