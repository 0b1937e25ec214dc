// The device-preset editor: a sheet over the preferences that shows one preset at a
// time (a row per parameter of the store's "Sections") and lets the user add a copy
// ("Custom N"), delete, rename, edit the argument strings, and restore one or all
// presets from the shipped list. Every change goes straight into the user's preset
// file through MDB_Devices (a temporary file and a rename).
//
// Failures: a user preset file that is not a property list, holds entries of the wrong
// type, or has a preset without its arguments is not used: the editor shows the shipped
// presets with a warning, and only the user's first change keeps the damaged file
// beside the new one ("User-Devices.plist.damaged") and writes a good file. Argument
// strings go to the transcoder as separate words (never through a shell); an edit that
// names an output file ("-o", "--output") is refused with a message and not stored.
// Renaming to an empty name or to another preset's name, and deleting the last preset,
// are refused. A missing user file loses the edits silently (it is made at start-up).
// A Command-Line Guide that no web browser opens (or whose address setting is no web
// address) is said in a message over the sheet.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace Ui {
class DevicesPanelController;
}

class DevicesPanelController : public QDialog {
    Q_OBJECT
public:
    explicit DevicesPanelController(QWidget* parent = nullptr);
    ~DevicesPanelController() override;

    // Fills the sheet (preset "Primary Device") and opens it window-modal over `parent`
    // without waiting; withParentWindow also runs it until it is closed.
    void begin(QWidget* parent);
    void withParentWindow(QWidget* parent);
    void end();

    // Why a store cannot be used as the user's presets; empty when it can.
    static QString storeDamage(const QVariantMap& store);
    // Why an argument string must not be stored; empty when it may.
    static QString argumentProblem(const QString& text);

    QString currentDevice() const { return m_currentDevice; }
    // The address of the transcoder's command-line guide.
    static QString cliGuideAddress();

    // Actions (the buttons and the combo box call them).
    void onAddDevice();
    void onDeleteDevice();
    void onDeviceChanged(int index);
    void onResetDevice();
    void onResetAll();
    void onCliGuide();
    void onClose();
    void renameCurrent(const QString& newName);

private:
    // The store on show: the user's when it is sound, else the shipped one.
    QVariantMap store() const;
    void checkUserFile();
    // Before the first change to a damaged file: keep it aside and write the shipped list.
    void repairUserFile();
    void refillDevices();
    void reloadTable();
    void updateResetButton();
    void parameterEdited(int row, int column);
    void showRefusal(const QString& text);

    Ui::DevicesPanelController* ui;
    QStringList m_infoKeys;
    QString m_currentDevice;
    QString m_damage;
    bool m_filling = false;
};
