/*
 * Edits the transcoder presets through a combo box of names and a table with one row per section.
 * begin checks the user's file, and m_damage then decides whether store() gives the user's presets
 * or the shipped ones. The methods that change a preset call repairUserFile first, write through
 * MDB_Devices and then fill the widgets again from the store. m_currentDevice names the preset on
 * show, m_infoKeys gives the order of the rows, and m_filling mutes the widgets' handlers while
 * code fills them.
 */
#include "DevicesPanelController.h"

#include "WebBrowser.h"
#include "ui_DevicesPanelController.h"

#include <MDB_Defaults.h>
#include <MDB_Devices.h>
#include <MDB_Resources.h>
#include <MDB_SettingsKeys.h>

#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QUrl>

namespace {

// Keys of the two name lists in the store. The presets lie in the same map under their own names,
// which is why neither word can serve as a preset name.
const QString kDevices = QStringLiteral("Devices");
const QString kSections = QStringLiteral("Sections");

// The sections that hold texts for the user rather than transcoder arguments.
bool isDescription(const QString& section) {
    // parameterEdited keeps these two as typed; other sections have their blanks reduced and are
    // checked for output options.
    return section == QLatin1String("usage") || section == QLatin1String("resolution");
}

// Gives nothing when the value is not a list or holds an element that is not a string; a single
// bad element refuses the whole list. An empty list is still a result, so callers that need
// entries test for that as well.
std::optional<QStringList> stringsOf(const QVariant& value) {
    if (value.typeId() != QMetaType::QVariantList) return std::nullopt;
    QStringList list;
    for (const QVariant& item : value.toList()) {
        if (item.typeId() != QMetaType::QString) return std::nullopt;
        list.append(item.toString());
    }
    return list;
}

}  // namespace

DevicesPanelController::DevicesPanelController(QWidget* parent) : QDialog(parent), ui(new Ui::DevicesPanelController) {
    ui->setupUi(this);
    ui->warning->hide();
    // Return ends the edit of a name or an argument; it must not close the sheet.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    ui->deviceParams->horizontalHeader()->resizeSection(0, 150);
    connect(ui->addDevice, &QPushButton::clicked, this, &DevicesPanelController::onAddDevice);
    connect(ui->deleteDevice, &QPushButton::clicked, this, &DevicesPanelController::onDeleteDevice);
    connect(ui->resetDev, &QPushButton::clicked, this, &DevicesPanelController::onResetDevice);
    connect(ui->resetAll, &QPushButton::clicked, this, &DevicesPanelController::onResetAll);
    connect(ui->cliGuide, &QPushButton::clicked, this, &DevicesPanelController::onCliGuide);
    connect(ui->closeButton, &QPushButton::clicked, this, &DevicesPanelController::onClose);
    // activated reports a choice made by the user, not the setCurrentIndex call in refillDevices.
    connect(ui->devices, &QComboBox::activated, this, &DevicesPanelController::onDeviceChanged);
    connect(ui->devices->lineEdit(), &QLineEdit::editingFinished, this,
            [this] { renameCurrent(ui->devices->lineEdit()->text()); });
    connect(ui->deviceParams, &QTableWidget::cellChanged, this, &DevicesPanelController::parameterEdited);
}

DevicesPanelController::~DevicesPanelController() {
    // Closing the window ends a pending edit; nothing of it may reach a half-destroyed sheet.
    ui->devices->lineEdit()->disconnect(this);
    ui->deviceParams->disconnect(this);
    delete ui;
}

QString DevicesPanelController::cliGuideAddress() {
    const QString address = MDB_Defaults::stringValue(MDB_SettingsKeys::CLIGuideURL);
    return address.isEmpty() ? QStringLiteral("https://handbrake.fr/docs/en/latest/cli/command-line-reference.html")
                             : address;
}

// Returns the reason why a store cannot be used, worded to stand in the brackets of the warning,
// or an empty text when it can. The sections are read first because each listed preset is then
// tested for a text under every one of them.
QString DevicesPanelController::storeDamage(const QVariantMap& store) {
    const std::optional<QStringList> sections = stringsOf(store.value(kSections));
    if (!sections || sections->isEmpty()) return tr("it has no list of parameter names (\"Sections\")");
    const std::optional<QStringList> names = stringsOf(store.value(kDevices));
    if (!names || names->isEmpty()) return tr("it has no list of preset names (\"Devices\")");
    for (const QString& name : *names) {
        if (names->count(name) > 1) return tr("the preset \"%1\" is listed twice").arg(name);
        const QVariant record = store.value(name);
        if (name == kDevices || name == kSections || record.typeId() != QMetaType::QVariantMap)
            return tr("the preset \"%1\" is missing or not a dictionary").arg(name);
        const QVariantMap preset = record.toMap();
        for (const QString& section : *sections) {
            if (preset.value(section).typeId() != QMetaType::QString)
                return tr("the preset \"%1\" has no text for \"%2\"").arg(name, section);
        }
        // "HD" may be absent; it is refused only when present with another type than a boolean.
        if (preset.contains(QStringLiteral("HD")) && preset.value(QStringLiteral("HD")).typeId() != QMetaType::Bool)
            return tr("the preset \"%1\" has an \"HD\" entry that is not a yes or no").arg(name);
    }
    return {};
}

// Returns the message for the first word that may name an output file, or an empty text when none
// does.
QString DevicesPanelController::argumentProblem(const QString& text) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (const QString& word : text.split(blanks, Qt::SkipEmptyParts)) {
        bool output = false;
        if (word.startsWith(QLatin1String("--"))) {
            // The transcoder takes any unambiguous beginning of a long option's name.
            const QString name = word.mid(2).section(QLatin1Char('='), 0, 0);
            // The test asks whether "output" begins with the typed name: "--out=x" gives "out" and
            // is refused, "--optimize" is not a beginning of it and passes. The bare "--" has an
            // empty name, which would match as a beginning of anything, hence the first condition.
            output = !name.isEmpty() && QStringLiteral("output").startsWith(name);
        } else if (word.startsWith(QLatin1Char('-')) && word.size() > 1) {
            // Short options may be run together ("-2o"); any "o" among them may be the output.
            output = word.mid(1).contains(QLatin1Char('o'));
        }
        if (output)
            return tr("\"%1\" names an output file. Kelvane sets the output of every transcode itself.").arg(word);
    }
    return {};
}

// Sets m_damage and the warning from the file as it is now. A file that does not exist counts as
// undamaged, so m_damage stays empty.
void DevicesPanelController::checkUserFile() {
    m_damage.clear();
    const QString path = MDB_Devices::userFilePath();
    if (QFile::exists(path)) {
        QVariantMap user;
        if (MDB_Resources::readUserDictionary(path, QStringLiteral("device preset file"), &user) !=
            MDB_Resources::UserFileState::Read)
            m_damage = tr("it is not a readable property list");
        else
            m_damage = storeDamage(user);
    }
    if (m_damage.isEmpty()) {
        ui->warning->hide();
    } else {
        ui->warning->setText(tr("Your preset file cannot be used (%1). The shipped presets are shown; your first "
                                "change keeps the damaged file as \"%2\" and saves a new one.")
                                 .arg(m_damage, QFileInfo(path).fileName() + QStringLiteral(".damaged")));
        ui->warning->show();
    }
}

// Must run before a change is written. It starts a new file from the shipped presets only if the
// damaged one could be put aside, and then checks again, so that m_damage, and with it store(),
// follows the file's new state.
void DevicesPanelController::repairUserFile() {
    if (m_damage.isEmpty()) return;
    const QString path = MDB_Devices::userFilePath();
    if (MDB_Resources::keepDamagedFileAside(path)) MDB_Devices::createUserFile(MDB_Devices::defaultDevices());
    checkUserFile();
}

QVariantMap DevicesPanelController::store() const {
    return m_damage.isEmpty() ? MDB_Devices::devices() : MDB_Devices::defaultDevices();
}

void DevicesPanelController::begin(QWidget* parent) {
    // setParent replaces the window flags, so the present ones are passed along with those of a
    // sheet.
    if (parent && parentWidget() != parent) setParent(parent, windowFlags() | Qt::Sheet | Qt::Dialog);
    setWindowModality(Qt::WindowModal);
    // The order matters: store() depends on m_damage from this check, refillDevices selects
    // m_currentDevice, and reloadTable needs both that name and m_infoKeys.
    checkUserFile();
    m_infoKeys = stringsOf(store().value(kSections)).value_or(QStringList());
    m_currentDevice = MDB_Defaults::stringValue(MDB_SettingsKeys::PrimaryDevice);
    refillDevices();
    reloadTable();
    updateResetButton();
    open();
}

void DevicesPanelController::withParentWindow(QWidget* parent) {
    begin(parent);
    // begin has opened the sheet without waiting; exec holds the caller until end() calls done().
    exec();
}

void DevicesPanelController::end() { done(QDialog::Accepted); }

void DevicesPanelController::onClose() { end(); }

// Fills the combo box and selects m_currentDevice. If that name is not listed, the index is -1,
// the edit field is emptied, and adding and deleting are disabled. Deleting also needs a second
// preset, since storeDamage refuses a store with an empty list of names.
void DevicesPanelController::refillDevices() {
    m_filling = true;
    ui->devices->clear();
    const QStringList names = stringsOf(store().value(kDevices)).value_or(QStringList());
    ui->devices->addItems(names);
    const int at = int(names.indexOf(m_currentDevice));
    ui->devices->setCurrentIndex(at);
    if (at < 0) ui->devices->setEditText(QString());
    ui->deleteDevice->setEnabled(at >= 0 && names.size() > 1);
    ui->addDevice->setEnabled(at >= 0);
    m_filling = false;
}

void DevicesPanelController::updateResetButton() {
    const bool shipped = MDB_Devices::defaultDeviceNames().contains(m_currentDevice);
    ui->resetDev->setEnabled(shipped);
    // Disabled, it says why.
    ui->resetDev->setToolTip(shipped ? tr("Gives this preset its shipped settings back.")
                                     : tr("A preset of your own has no shipped settings to reset to."));
}

void DevicesPanelController::reloadTable() {
    // setItem emits cellChanged, which parameterEdited would otherwise take for the user's edit
    // and write to the file.
    m_filling = true;
    const QVariantMap all = store();
    const QVariant record = all.value(m_currentDevice);
    // The name must be listed and have a dictionary of its own; otherwise the table gets no rows.
    const bool known = stringsOf(all.value(kDevices)).value_or(QStringList()).contains(m_currentDevice) &&
                       record.typeId() == QMetaType::QVariantMap;
    const QVariantMap preset = record.toMap();
    ui->deviceParams->setRowCount(known ? int(m_infoKeys.size()) : 0);
    for (int row = 0; known && row < m_infoKeys.size(); ++row) {
        auto* name = new QTableWidgetItem(m_infoKeys.at(row));
        // Leaving out the editable flag keeps the section names fixed; just the second column can
        // be typed in.
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        ui->deviceParams->setItem(row, 0, name);
        ui->deviceParams->setItem(row, 1, new QTableWidgetItem(preset.value(m_infoKeys.at(row)).toString()));
    }
    m_filling = false;
}

void DevicesPanelController::onDeviceChanged(int index) {
    if (m_filling || index < 0) return;
    m_currentDevice = ui->devices->itemText(index);
    reloadTable();
    updateResetButton();
}

void DevicesPanelController::onAddDevice() {
    // addDevice is given the current name too, so an unlisted one ends here, before repairUserFile
    // touches the file.
    if (!stringsOf(store().value(kDevices)).value_or(QStringList()).contains(m_currentDevice)) return;
    repairUserFile();
    const QString name = MDB_Devices::GenerateCustomName();
    MDB_Devices::addDevice(name, m_currentDevice);
    m_currentDevice = name;
    refillDevices();
    reloadTable();
}

void DevicesPanelController::onDeleteDevice() {
    QStringList names = stringsOf(store().value(kDevices)).value_or(QStringList());
    const qsizetype at = names.indexOf(m_currentDevice);
    if (at < 0 || names.size() < 2) return;
    repairUserFile();
    MDB_Devices::deleteDevice(m_currentDevice);
    names = MDB_Devices::deviceNames();
    // Keeps the selection in the same place, or moves it up one if the last preset went. Deleting
    // index 2 of three leaves two names, so index 1 is shown; deleting index 0 shows the preset
    // that moved up to 0.
    const qsizetype show = (at > 0 && at >= names.size()) ? at - 1 : at;
    m_currentDevice = names.value(show);
    refillDevices();
    reloadTable();
    updateResetButton();
}

void DevicesPanelController::renameCurrent(const QString& typed) {
    if (m_filling) return;
    const QString newName = typed.trimmed();
    // editingFinished also comes when the field loses focus without a change, so an equal name
    // must end quietly.
    if (newName == m_currentDevice) return;
    const QStringList names = stringsOf(store().value(kDevices)).value_or(QStringList());
    if (!names.contains(m_currentDevice)) return;
    if (newName.isEmpty() || names.contains(newName) || newName == kDevices || newName == kSections) {
        // Puts the old name back before the message opens. If the message then takes the focus
        // from the field, the name found there is the current one and no second refusal follows.
        refillDevices();
        showRefusal(newName.isEmpty() ? tr("A preset needs a name.")
                                      : tr("There is a preset called \"%1\" already.").arg(newName));
        return;
    }
    repairUserFile();
    MDB_Devices::changeDeviceName(m_currentDevice, newName);
    m_currentDevice = newName;
    refillDevices();
    reloadTable();
    updateResetButton();
}

void DevicesPanelController::onResetDevice() {
    repairUserFile();
    MDB_Devices::resetDevice(m_currentDevice);
    reloadTable();
}

void DevicesPanelController::onResetAll() {
    // With a damaged file, repairUserFile already starts a new one from the shipped presets, so it
    // takes the place of resetAll.
    if (m_damage.isEmpty())
        MDB_Devices::resetAll();
    else
        repairUserFile();
    checkUserFile();
    // The section list is read again because the store may now come from another source than when
    // the sheet opened.
    m_infoKeys = stringsOf(store().value(kSections)).value_or(QStringList());
    m_currentDevice = MDB_Defaults::stringValue(MDB_SettingsKeys::PrimaryDevice);
    refillDevices();
    updateResetButton();
    reloadTable();
}

void DevicesPanelController::onCliGuide() {
    QString error;
    if (WebBrowser::open(cliGuideAddress(), &error)) return;
    showRefusal(tr("Kelvane could not open the Command-Line Guide.") + QStringLiteral("\n\n") + error);
}

void DevicesPanelController::parameterEdited(int row, int column) {
    // Rows follow m_infoKeys, so the row number leads to the section's name.
    if (m_filling || column != 1 || row < 0 || row >= m_infoKeys.size()) return;
    const QString section = m_infoKeys.at(row);
    QString text = ui->deviceParams->item(row, column)->text();
    if (!isDescription(section)) {
        // Words go to the transcoder one by one, separated by single blanks.
        text = text.simplified();
        const QString problem = argumentProblem(text);
        if (!problem.isEmpty()) {
            // Brings the stored value back into the cell. The refusal comes before repairUserFile,
            // so a rejected entry leaves the file alone.
            reloadTable();
            showRefusal(problem);
            return;
        }
    }
    repairUserFile();
    // Read after the repair, so the change goes into the new file's contents. toMap gives a copy,
    // so the changed preset has to be inserted into the whole store again before that is written.
    QVariantMap all = MDB_Devices::devices();
    if (!all.contains(m_currentDevice)) return;
    QVariantMap preset = all.value(m_currentDevice).toMap();
    preset.insert(section, text);
    all.insert(m_currentDevice, preset);
    MDB_Devices::writeToUserFile(all);
    // Shows the text as stored: "-a   1 " typed by the user becomes "-a 1".
    reloadTable();
}

void DevicesPanelController::showRefusal(const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Warning, tr("Device Presets"), text, QMessageBox::Close, this);
    box->setObjectName(QStringLiteral("refusal"));
    // The texts quote what the user typed or set: shown as they are, never as rich text.
    box->setTextFormat(Qt::PlainText);
    // open() returns at once, so the box has to outlive this call and deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}
