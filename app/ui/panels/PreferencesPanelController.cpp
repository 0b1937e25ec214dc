/*
 * Runs the preferences sheet, where edits are written to MDB_Defaults as they are made and
 * populatePanel reads the settings back into the controls. begin loads the controls at the first
 * opening only; Reset rewrites the settings and loads them again. Filling the controls must not
 * count as editing: most are connected through signals that only the user's actions emit, and the
 * metadata table is guarded by m_filling. The two folders are stored as bookmarks and read through
 * resolved(). onClose keeps the sheet open for as long as destinationProblem finds something wrong
 * with the destination.
 */
#include "PreferencesPanelController.h"

#include "LibraryFolder.h"

#include "DevicesPanelController.h"
#include "ui_PreferencesPanelController.h"

#include <FileManager.h>
#include <FolderBookmark.h>
#include <MDB_Certifications.h>
#include <MDB_Defaults.h>
#include <MDB_Devices.h>
#include <MDB_Metadata.h>
#include <MDB_SettingsKeys.h>
#include <MDB_Utility.h>
#include <MDB_WebPool.h>
#include <MDB_WebRequest.h>
#include <MDB_WebSettings.h>

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QStandardPaths>

#include <utility>

namespace {

// Each check box and the setting it writes.
const std::pair<const char*, QLatin1String> kCheckBoxes[] = {
    {"addToItunes", MDB_SettingsKeys::AddITunes},       {"onlyNative", MDB_SettingsKeys::OnlyNative},
    {"genreNative", MDB_SettingsKeys::GenreNative},     {"defaultNative", MDB_SettingsKeys::DefaultNative},
    {"noSubtitles", MDB_SettingsKeys::NoSubtitles},     {"textSubtitles", MDB_SettingsKeys::TextSubtitles},
    {"burnNative", MDB_SettingsKeys::BurnForeign},      {"skipTagging", MDB_SettingsKeys::SkipTagging},
    {"adultSearch", MDB_SettingsKeys::AdultSearch},     {"chapterMarkers", MDB_SettingsKeys::ChapterMarkers},
    {"filterDecomb", MDB_SettingsKeys::Decomb},         {"filterDenoise", MDB_SettingsKeys::Denoise},
    {"filterDetelecine", MDB_SettingsKeys::Detelecine}, {"filterDeblock", MDB_SettingsKeys::Deblock},
    {"passthruVideo", MDB_SettingsKeys::PassthruVideo}, {"nativeFramerate", MDB_SettingsKeys::NativeFramerate},
    {"appendAudio", MDB_SettingsKeys::AppendAudio},     {"backdropArt", MDB_SettingsKeys::BackdropArt},
    {"generateHD_SD", MDB_SettingsKeys::HDSD},
};

// The metadata segments: Music, Extra, Misc (the TV group has none).
const QLatin1String kSegmentGroups[] = {MDB_SettingsKeys::MusicMetadataList, MDB_SettingsKeys::ExtraMetadataList,
                                        MDB_SettingsKeys::MiscMetadataList};

// The choosers of the Destination and iTunes folders: Qt's folder dialog, except that
// Choose (or Return) takes the folder the name field names as the user sees it, typed
// or picked (with or without "/" at its end, "~" for the home folder, relative to the
// folder shown), or the folder shown when the field is empty. A name that is no folder
// is said in an alert naming it, and the chooser stays open: nothing typed is dropped
// without a word. A chooser of a folder to write in says so too of a folder where no
// file can be made, with the reason.
class FolderChooser : public QFileDialog {
public:
    // `forWriting` adds the check that a file can be made in the folder; the Destination chooser
    // asks for it, the iTunes chooser does not.
    FolderChooser(QWidget* parent, const QString& title, bool forWriting = false)
        : QFileDialog(parent, title), m_forWriting(forWriting) {}

    // Replaces Qt's own acceptance so that the folder is worked out from the name field alone.
    // With "/home/u/Videos" shown, "Films/" typed gives "/home/u/Videos/Films", an empty field
    // gives "/home/u/Videos", and an absolute path stays as it is. Each refusal returns before
    // QDialog::accept, which is what keeps the chooser open.
    void accept() override {
        const auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        const QString typed = FileManager::typedPath(name ? name->text() : QString());
        if (typed == QLatin1String("..")) return QFileDialog::accept();  // up one folder, as Qt does
        // absoluteFilePath leaves an absolute path alone and puts the shown folder before a
        // relative one; cleanPath then removes a slash at the end and resolves "." and ".." inside
        // the path.
        const QString folder =
            QDir::cleanPath(typed.isEmpty() ? directory().absolutePath() : directory().absoluteFilePath(typed));
        if (!QFileInfo(folder).isDir()) {
            refuse(tr("\u201c%1\u201d is not a folder.").arg(folder),
                   tr("Type the path of an existing folder, or choose one in the list."));
            return;
        }
        // An empty optional means the folder can be written in. The reason is worded to follow the
        // folder's name in the sentence below.
        if (const std::optional<QString> why = m_forWriting ? FileManager::whyNotWritable(folder) : std::nullopt) {
            refuse(tr("The folder \u201c%1\u201d %2.").arg(folder, *why),
                   tr("Finished files cannot be written there: choose a folder you can write in."));
            return;
        }
        // QFileDialog::accept would emit this signal, but the call below goes past it to QDialog,
        // so it is emitted by hand. Without it destinationPathChanged and itunesPathChanged would
        // never hear of the choice.
        emit fileSelected(folder);
        QDialog::accept();
    }

private:
    // Opens the alert over the chooser without waiting for it, so accept() returns at once. The
    // alert is made with new because it outlives this call, and it deletes itself when closed.
    void refuse(const QString& text, const QString& more) {
        auto* alert = new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::Close, this);
        alert->setObjectName(QStringLiteral("notAFolderAlert"));
        alert->setInformativeText(more);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setWindowModality(Qt::WindowModal);
        alert->open();
    }
    bool m_forWriting;
};

// The way from a folder setting to a path for this whole panel. Callers take an empty optional to
// mean that there is no folder to use, so they test it before they touch the path.
std::optional<QString> resolved(const QString& key) {
    return FolderBookmark::resolve(MDB_Defaults::value(key).toByteArray(), MDB_Utility::bookmarkResolution());
}

// Country code to the name the current locale gives it; codes without a name are left out.
QMap<QString, QString> countryNames() {
    QMap<QString, QString> names;
    for (const QString& code : MDB_Certifications::countries()) {
        const QLocale::Territory territory = QLocale::codeToTerritory(code);
        // codeToTerritory answers AnyTerritory for a code it does not know, which is no country to
        // offer in the popup.
        if (territory == QLocale::AnyTerritory) continue;
        const QString name = QLocale::territoryToString(territory);
        if (!name.isEmpty()) names.insert(code, name);
    }
    return names;
}

// findText gives -1 for a text that is not in the list, and index -1 leaves the popup with nothing
// selected. A stored device that no longer exists therefore shows as blank, not as some other
// device.
void selectText(QComboBox* combo, const QString& text) { combo->setCurrentIndex(combo->findText(text)); }

// A web field's setting: an empty field removes it (the built-in address, no key).
void storeWebSetting(QLatin1String key, const QString& text) {
    // Trimmed first, so a field holding only spaces counts as empty and spaces pasted around an
    // address or a key are not stored with it.
    const QString value = text.trimmed();
    MDB_Defaults::setValue(key, value.isEmpty() ? QVariant() : QVariant(value));
}

// What the web test tells of a database: it answered, or why not (never the key).
QString webTestAnswer(const MDB_WebService& service, const MDB_LookupFailure& failure) {
    if (failure.kind != MDB_LookupFailure::None) return failure.text();
    // The settings are read again here for the address to show. The query and the user info are
    // cut off and the rest is scrubbed, since this text appears on the sheet. Both values go into
    // one arg() call, so a "%20" in the address is not taken for a place to fill in.
    const MDB_WebSettings settings = MDB_WebSettings::current(service);
    return PreferencesPanelController::tr("The %1 at %2 answers: look-ups work.")
        .arg(QLatin1String(service.name),
             settings.scrubbed(settings.base.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo)));
}

}  // namespace

PreferencesPanelController::PreferencesPanelController(QWidget* parent)
    : QDialog(parent), ui(new Ui::PreferencesPanelController) {
    ui->setupUi(this);
    // Push buttons in a QDialog are auto-default, so Return typed in one of the web fields would
    // press one of them.
    for (QPushButton* button : findChildren<QPushButton*>()) button->setAutoDefault(false);
    for (const auto& [name, key] : kCheckBoxes) {
        auto* box = findChild<QCheckBox*>(QLatin1String(name));
        // clicked comes from the user's action only, while toggled would also fire for setChecked
        // and make populatePanel write back what it has just read. The other side of this is that
        // code which changes a box must store the setting itself, as primaryDeviceChanged and
        // itunesPathChanged do.
        connect(box, &QCheckBox::clicked, this, [key](bool on) { MDB_Defaults::setValue(key, on); });
    }
    // Here toggled is the right signal: the note depends on the boxes' states however they change,
    // including when populatePanel or Reset sets them.
    for (QCheckBox* box : {ui->passthruVideo, ui->filterDecomb, ui->filterDenoise, ui->filterDetelecine,
                           ui->filterDeblock, ui->burnNative})
        connect(box, &QCheckBox::toggled, this, &PreferencesPanelController::showPassthruNote);
    showPassthruNote();
    // The source is stored as a number: 0 for this button, 1 for the next. populatePanel reads the
    // same two values back.
    connect(ui->contentTmdb, &QRadioButton::clicked, this,
            [] { MDB_Defaults::setValue(MDB_SettingsKeys::ContentIDSource, 0); });
    connect(ui->contentImdb, &QRadioButton::clicked, this,
            [] { MDB_Defaults::setValue(MDB_SettingsKeys::ContentIDSource, 1); });
    // activated is emitted for a choice by the user and not for setCurrentIndex, so filling and
    // selecting in the popups stores nothing.
    connect(ui->primaryDevice, &QComboBox::activated, this, &PreferencesPanelController::primaryDeviceChanged);
    connect(ui->secondaryDevice, &QComboBox::activated, this, &PreferencesPanelController::secondaryDeviceChanged);
    connect(ui->nativeLanguage, &QComboBox::activated, this, &PreferencesPanelController::languageChanged);
    connect(ui->certCountry, &QComboBox::activated, this, &PreferencesPanelController::countryChanged);
    // The numbers are positions in kSegmentGroups, and the `segments` array in populatePanel
    // follows the same order. All three places have to change together.
    connect(ui->musicSeg, &QPushButton::clicked, this, [this] { onMetadataSegment(0); });
    connect(ui->extraSeg, &QPushButton::clicked, this, [this] { onMetadataSegment(1); });
    connect(ui->miscSeg, &QPushButton::clicked, this, [this] { onMetadataSegment(2); });
    // cellChanged also fires when the program sets an item, unlike the signals used for the other
    // controls; m_filling tells the two cases apart.
    connect(ui->secondMetadata, &QTableWidget::cellChanged, this, &PreferencesPanelController::metadataCellChanged);
    connect(ui->destinationChoose, &QPushButton::clicked, this, &PreferencesPanelController::chooseDestination);
    connect(ui->iTunesChoose, &QPushButton::clicked, this, &PreferencesPanelController::chooseITunes);
    connect(ui->devicesButton, &QPushButton::clicked, this, &PreferencesPanelController::onDevices);
    connect(ui->resetButton, &QPushButton::clicked, this, &PreferencesPanelController::onReset);
    connect(ui->closeButton, &QPushButton::clicked, this, &PreferencesPanelController::onClose);
    // The movie database only: the look-ups ask no other service.
    const MDB_WebService& movies = MDB_WebService::movieDatabase;
    // textEdited fires at each change the user types and not for setText, so the setting follows
    // the field without a confirming step, and populatePanel can fill the field without storing
    // anything.
    connect(ui->tmdbBase, &QLineEdit::textEdited, this,
            [key = movies.baseSetting](const QString& text) { storeWebSetting(key, text); });
    ui->tmdbBase->setPlaceholderText(QLatin1String(movies.defaultBase));
    connect(ui->tmdbKey, &QLineEdit::textEdited, this, [this, key = movies.keySetting](const QString& text) {
        storeWebSetting(key, text);
        showWebKeyNote();
    });
    // A key in the environment comes first: the field says so.
    if (!qEnvironmentVariableIsEmpty(movies.keyVariable))
        ui->tmdbKey->setPlaceholderText(tr("Set in the environment (%1)").arg(QLatin1String(movies.keyVariable)));
    connect(ui->webTest, &QPushButton::clicked, this, &PreferencesPanelController::onWebTest);
    ui->secondMetadata->horizontalHeader()->resizeSection(0, 60);
    ui->secondMetadata->horizontalHeader()->resizeSection(1, 150);
}

PreferencesPanelController::~PreferencesPanelController() {
    // The test's callback uses this object and its `ui`, so it has to be cancelled before either
    // goes.
    if (m_webTest) m_webTest->cancel();
    // Deleting `ui` frees only the structure of pointers; the widgets are children and go later,
    // in the base class's destructor. Disconnecting first keeps a late cellChanged from reaching
    // metadataCellChanged, which uses `ui` and MDB_Metadata.
    ui->secondMetadata->disconnect(this);
    delete ui;
}

QString PreferencesPanelController::getPrimaryDevice() const { return ui->primaryDevice->currentText(); }

// Has three answers: no value when the destination can be used, an empty string when no folder can
// be resolved, and otherwise a sentence with the reason. An empty string is thus still a problem,
// and callers must test the optional, not the text. It looks at the stored bookmark, not at the
// path shown on the sheet.
std::optional<QString> PreferencesPanelController::destinationProblem() const {
    const std::optional<QString> folder = resolved(MDB_SettingsKeys::DestinationPathBookmark);
    if (!folder) return QString();
    if (const std::optional<QString> why = FileManager::whyNotWritable(*folder))
        return tr("The destination folder \u201c%1\u201d %2.").arg(*folder, *why);
    return std::nullopt;
}

// Called once, by begin at the first opening. The iTunes part comes before populatePanel because
// it may switch AddITunes off: without a library folder the box is disabled and its setting
// cleared, and populatePanel then reads the cleared value into the box.
void PreferencesPanelController::awakeFromNib() {
    if (!m_devices) m_devices = new DevicesPanelController(this);
    const std::optional<QString> iTunes = resolved(MDB_SettingsKeys::ITunesPathBookmark);
    if (iTunes) {
        ui->addToItunes->setEnabled(true);
        ui->iTunesPath->setText(*iTunes);
    } else {
        ui->iTunesPath->clear();
        ui->addToItunes->setEnabled(false);
        MDB_Defaults::setValue(MDB_SettingsKeys::AddITunes, false);
    }
    ui->destinationPath->setText(resolved(MDB_SettingsKeys::DestinationPathBookmark).value_or(QString()));
    populatePanel();
}

void PreferencesPanelController::begin(QWidget* parent) {
    // A changed parent needs the window flags passed along, otherwise setParent would make the
    // sheet a child widget inside the parent's window.
    if (parent && parentWidget() != parent) setParent(parent, windowFlags() | Qt::Sheet | Qt::Dialog);
    setWindowModality(Qt::WindowModal);
    // Later openings keep the controls as they stand, since each edit has already been stored. A
    // setting changed elsewhere in the meantime is not read again here.
    if (!m_loaded) {
        m_loaded = true;
        awakeFromNib();
    }
    // The import folder may have been made or removed since the sheet was last open.
    showITunesNote(resolved(MDB_SettingsKeys::ITunesPathBookmark));
    // open() shows the sheet and returns at once, so the lines below run with it on screen and an
    // alert can appear over it.
    open();
    // The bookmark is made anew from the path on show and stored before destinationProblem runs,
    // because that check resolves the stored bookmark. If none can be made, an invalid value is
    // stored in its place.
    const QByteArray bookmark = FolderBookmark::create(ui->destinationPath->text(), MDB_Utility::bookmarkCreation());
    MDB_Defaults::setValue(MDB_SettingsKeys::DestinationPathBookmark,
                           bookmark.isEmpty() ? QVariant() : QVariant(bookmark));
    if (const std::optional<QString> problem = destinationProblem()) alertDestination(*problem);
}

// The blocking form of begin: exec() keeps the caller here until done() is called or the sheet is
// dismissed in another way.
void PreferencesPanelController::withParentWindow(QWidget* parent) {
    begin(parent);
    exec();
}

void PreferencesPanelController::end() { done(QDialog::Accepted); }

// The Close button ends the sheet only with a usable destination. Otherwise the alert opens over
// it and the sheet stays, so the user can choose another folder.
void PreferencesPanelController::onClose() {
    if (const std::optional<QString> problem = destinationProblem())
        alertDestination(*problem);
    else
        end();
}

// `problem` is the text from destinationProblem; when it is empty the general sentence stands
// alone. The alert is opened without waiting and deletes itself on closing.
void PreferencesPanelController::alertDestination(const QString& problem) {
    auto* alert =
        new QMessageBox(QMessageBox::Warning, tr("Preferences"),
                        tr("Choose a Destination folder before any item can be transcoded."), QMessageBox::Close, this);
    alert->setObjectName(QStringLiteral("destinationAlert"));
    if (!problem.isEmpty()) alert->setInformativeText(problem);
    alert->setIconPixmap(QIcon(QStringLiteral(":/images/warning-icon")).pixmap(64, 64));
    // A missing picture in the resources gives a null pixmap, which would leave the alert without
    // an icon; the standard warning icon then takes its place.
    if (alert->iconPixmap().isNull()) alert->setIcon(QMessageBox::Warning);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->open();
}

// The primary popup lists every device, the secondary one only those that are not HD. Clearing
// also drops the selection, so a caller has to select again afterwards, as populatePanel and
// onDevices do.
void PreferencesPanelController::fillDevicePopups() {
    ui->primaryDevice->clear();
    ui->secondaryDevice->clear();
    for (const QString& name : MDB_Devices::deviceNames()) {
        ui->primaryDevice->addItem(name);
        if (!MDB_Devices::isHD(name)) ui->secondaryDevice->addItem(name);
    }
}

void PreferencesPanelController::showPrimary(const QString& name) {
    // A name without a preset gives an empty map, so both labels go blank instead of keeping the
    // values of the device shown before.
    const QVariantMap preset = MDB_Devices::device(name).value_or(QVariantMap());
    ui->primaryUsage->setText(preset.value(QStringLiteral("usage")).toString());
    ui->primaryResolution->setText(preset.value(QStringLiteral("resolution")).toString());
}

void PreferencesPanelController::showSecondary(const QString& name) {
    const QVariantMap preset = MDB_Devices::device(name).value_or(QVariantMap());
    ui->secondaryUsage->setText(preset.value(QStringLiteral("usage")).toString());
    ui->secondaryResolution->setText(preset.value(QStringLiteral("resolution")).toString());
}

// Loads the controls from the settings, at the first opening and after a reset. It can run
// repeatedly, since the lists are cleared before they are filled.
void PreferencesPanelController::populatePanel() {
    m_filling = true;
    fillDevicePopups();
    selectText(ui->primaryDevice, MDB_Defaults::stringValue(MDB_SettingsKeys::PrimaryDevice));
    selectText(ui->secondaryDevice, MDB_Defaults::stringValue(MDB_SettingsKeys::SecondaryDevice));
    showPrimary(MDB_Defaults::stringValue(MDB_SettingsKeys::PrimaryDevice));
    showSecondary(MDB_Defaults::stringValue(MDB_SettingsKeys::SecondaryDevice));

    // The secondary device matters only beside an HD primary, so its labels and the HD and SD box
    // follow the primary. primaryDeviceChanged applies the same rule when the user picks another
    // device.
    const bool hd = MDB_Devices::isHD(ui->primaryDevice->currentText());
    ui->generateHD_SD->setEnabled(hd);
    ui->secondaryUsage->setVisible(hd);
    ui->secondaryResolution->setVisible(hd);

    const QString region = MDB_Defaults::stringValue(MDB_SettingsKeys::LanguageRegion);
    const QMap<QString, QString> countries = countryNames();
    // The map is ordered by country code, so its values come out in that order and are sorted
    // again by name for the popup.
    QStringList names = countries.values();
    names.sort(Qt::CaseInsensitive);
    ui->certCountry->clear();
    ui->certCountry->addItems(names);
    // Adding items to an empty popup selects the first one. Without this reset a region whose
    // country is not listed would show the alphabetically first country as if it had been chosen.
    ui->certCountry->setCurrentIndex(-1);
    const QString country = MDB_Utility::countryCode(region);
    if (countries.contains(country)) selectText(ui->certCountry, countries.value(country));

    ui->nativeLanguage->clear();
    ui->nativeLanguage->addItems(MDB_Utility::languages());
    // With no region stored, the system locale supplies the language: "de_AT" gives "de". This
    // only affects what is shown; the setting stays empty until the user chooses.
    const QString language = region.isEmpty() ? QLocale().name().left(2) : MDB_Utility::languageCode(region);
    ui->nativeLanguage->setCurrentIndex(-1);
    if (const std::optional<QString> name = MDB_Utility::iso639_1Languages().objectForKey(language))
        selectText(ui->nativeLanguage, *name);

    for (const auto& [name, key] : kCheckBoxes)
        findChild<QCheckBox*>(QLatin1String(name))->setChecked(MDB_Defaults::boolValue(key));

    const QVariant content = MDB_Defaults::value(MDB_SettingsKeys::ContentIDSource);
    // While radio buttons are exclusive, Qt does not let the checked one be unchecked, so the
    // state with neither chosen could not be shown again. Exclusivity is lifted for the two
    // setChecked calls and put back after them.
    ui->contentTmdb->setAutoExclusive(false);
    ui->contentImdb->setAutoExclusive(false);
    // An unset value also converts to 0, so isValid() is needed to tell "nothing stored" from a
    // stored 0. The test for 1 needs no such help.
    ui->contentTmdb->setChecked(content.isValid() && content.toLongLong() == 0);
    ui->contentImdb->setChecked(content.toLongLong() == 1);
    ui->contentTmdb->setAutoExclusive(true);
    ui->contentImdb->setAutoExclusive(true);

    ui->tmdbBase->setText(MDB_Defaults::stringValue(MDB_WebService::movieDatabase.baseSetting));
    ui->tmdbKey->setText(MDB_Defaults::stringValue(MDB_WebService::movieDatabase.keySetting));
    showWebKeyNote();

    const QVariantMap groups = MDB_Defaults::dictionaryValue(MDB_SettingsKeys::MetadataList);
    QPushButton* segments[] = {ui->musicSeg, ui->extraSeg, ui->miscSeg};
    for (int i = 0; i < 3; ++i) segments[i]->setChecked(groups.value(kSegmentGroups[i]).toBool());
    m_filling = false;
    reloadMetadataTable();
}

// Stores the choice and adapts the controls that depend on it. For a device that is not HD the
// extra SD version makes no sense, so the box is cleared and its setting too: setChecked does not
// emit clicked, and the setting would otherwise stay on behind a disabled box.
void PreferencesPanelController::primaryDeviceChanged() {
    const QString name = ui->primaryDevice->currentText();
    MDB_Defaults::setValue(MDB_SettingsKeys::PrimaryDevice, name);
    showPrimary(name);
    const bool hd = MDB_Devices::isHD(name);
    ui->secondaryUsage->setVisible(hd);
    ui->secondaryResolution->setVisible(hd);
    ui->generateHD_SD->setEnabled(hd);
    if (!hd) {
        ui->generateHD_SD->setChecked(false);
        MDB_Defaults::setValue(MDB_SettingsKeys::HDSD, false);
    }
}

void PreferencesPanelController::secondaryDeviceChanged() {
    const QString name = ui->secondaryDevice->currentText();
    showSecondary(name);
    MDB_Defaults::setValue(MDB_SettingsKeys::SecondaryDevice, name);
}

// Replaces the first two characters of the stored region and keeps the country: "en-US" with "de"
// chosen becomes "de-US". Anything that is not five characters long is replaced by "en-US" first,
// so that the positions hold. A name without a two-letter code leaves the setting alone.
void PreferencesPanelController::languageChanged() {
    QString region = MDB_Defaults::stringValue(MDB_SettingsKeys::LanguageRegion);
    if (region.size() != 5) region = QStringLiteral("en-US");
    const auto& languages = MDB_Utility::iso639_1Languages();
    for (const QString& code : languages.allKeys()) {
        if (languages.value(code) == ui->nativeLanguage->currentText() && code.size() == 2) {
            region.replace(0, 2, code);
            MDB_Defaults::setValue(MDB_SettingsKeys::LanguageRegion, region);
            return;
        }
    }
}

// The counterpart of languageChanged: it replaces the two characters after the hyphen, so "de-US"
// with the code "AT" becomes "de-AT". The popup holds names only, so the code is found by
// searching the same map that filled it.
void PreferencesPanelController::countryChanged() {
    QString region = MDB_Defaults::stringValue(MDB_SettingsKeys::LanguageRegion);
    if (region.size() != 5) region = QStringLiteral("en-US");
    const QMap<QString, QString> countries = countryNames();
    for (auto it = countries.cbegin(); it != countries.cend(); ++it) {
        if (it.value() == ui->certCountry->currentText() && it.key().size() == 2) {
            region.replace(3, 2, it.key());
            MDB_Defaults::setValue(MDB_SettingsKeys::LanguageRegion, region);
            return;
        }
    }
}

void PreferencesPanelController::onDevices() {
    m_devices->withParentWindow(this);
    fillDevicePopups();
    // The devices may differ after the devices panel, so the popups are refilled and the stored
    // names looked up again. A stored name that is gone falls back to the first device; value(0)
    // gives an empty name when there are none, where at(0) would be out of range.
    const QStringList names = MDB_Devices::deviceNames();
    const QString first = names.value(0);
    const QString primary = MDB_Defaults::stringValue(MDB_SettingsKeys::PrimaryDevice);
    const QString secondary = MDB_Defaults::stringValue(MDB_SettingsKeys::SecondaryDevice);
    selectText(ui->primaryDevice, names.contains(primary) ? primary : first);
    const int at = ui->secondaryDevice->findText(names.contains(secondary) ? secondary : first);
    ui->secondaryDevice->setCurrentIndex(at);
}

// Flips one group's flag in the stored dictionary and leaves its other entries as they were. The
// table is then reloaded because orderedMetadataList is what decides its rows.
void PreferencesPanelController::onMetadataSegment(int segment) {
    if (segment < 0 || segment > 2) return;
    QVariantMap groups = MDB_Defaults::dictionaryValue(MDB_SettingsKeys::MetadataList);
    const QString group = kSegmentGroups[segment];
    groups.insert(group, !groups.value(group).toBool());
    MDB_Defaults::setValue(MDB_SettingsKeys::MetadataList, groups);
    reloadMetadataTable();
}

void PreferencesPanelController::reloadMetadataTable() {
    // setItem emits cellChanged, so without the flag each row filled here would be handled as an
    // edit and flip its tag.
    m_filling = true;
    const OrderedDictionary<QString, bool> tags = MDB_Metadata::orderedMetadataList();
    const QVariantMap defaults = MDB_Defaults::dictionaryValue(MDB_SettingsKeys::DefaultMetadataList);
    QTableWidget* table = ui->secondMetadata;
    table->setRowCount(int(tags.count()));
    for (int row = 0; row < tags.count(); ++row) {
        const QString tag = tags.allKeys().at(row);
        auto* include = new QTableWidgetItem;
        include->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        include->setCheckState(tags.value(tag) ? Qt::Checked : Qt::Unchecked);
        table->setItem(row, 0, include);
        auto* name = new QTableWidgetItem(tag);
        // The tag's name lacks the editable flag. The default value in column 2 keeps
        // QTableWidgetItem's usual flags and can be typed over.
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        table->setItem(row, 1, name);
        table->setItem(row, 2, new QTableWidgetItem(defaults.value(tag).toString()));
    }
    m_filling = false;
}

// Stores the user's edit of one cell. The row is turned into a tag by its position in a freshly
// read list, so this list must have the order it had when the table was filled; a row beyond its
// end is ignored.
void PreferencesPanelController::metadataCellChanged(int row, int column) {
    if (m_filling) return;
    const OrderedDictionary<QString, bool> tags = MDB_Metadata::orderedMetadataList();
    if (row < 0 || row >= tags.count()) return;
    const QString tag = tags.allKeys().at(row);
    if (column == 0) {
        // Whatever the cell delivers, an edit flips the flag.
        MDB_Metadata::setMetadataListValue(!tags.value(tag), tag);
    } else if (column == 2) {
        QVariantMap defaults = MDB_Defaults::dictionaryValue(MDB_SettingsKeys::DefaultMetadataList);
        defaults.insert(tag, ui->secondMetadata->item(row, column)->text());
        MDB_Defaults::setValue(MDB_SettingsKeys::DefaultMetadataList, defaults);
    } else {
        return;
    }
    // The reload replaces the table's items, among them the one whose change is being reported.
    // Queued, it runs once the table has finished with that item.
    QMetaObject::invokeMethod(this, &PreferencesPanelController::reloadMetadataTable, Qt::QueuedConnection);
}

QFileDialog* PreferencesPanelController::chooseDestination() {
    auto* dialog = new FolderChooser(this, tr("Destination Folder"), true);
    dialog->setObjectName(QStringLiteral("destinationChooser"));
    // The desktop's own dialog has no "fileNameEdit" and would not go through
    // FolderChooser::accept, so Qt's dialog is required here.
    dialog->setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::Directory);
    const QString shown = ui->destinationPath->text();
    QString start = shown;
    if (start.isEmpty()) {
        // The user's Movies (here: Videos) folder, or the home folder when there is none.
        start = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
        if (start.isEmpty() || !QDir(start).exists()) start = QDir::homePath();
    }
    dialog->setDirectory(start);
    // The chooser deletes itself on closing, so the returned pointer is good only while it is
    // open.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, &PreferencesPanelController::destinationPathChanged);
    dialog->open();
    return dialog;
}

QFileDialog* PreferencesPanelController::chooseITunes() {
    auto* dialog = new FolderChooser(this, tr("iTunes Media Folder"));
    dialog->setObjectName(QStringLiteral("iTunesChooser"));
    // ReadOnly keeps the user from making, renaming or deleting folders inside the media folder
    // from this chooser.
    dialog->setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog | QFileDialog::ReadOnly);
    dialog->setFileMode(QFileDialog::Directory);
    if (const std::optional<QString> folder = resolved(MDB_SettingsKeys::ITunesPathBookmark))
        dialog->setDirectory(*folder);
    else if (const std::optional<QUrl> library = MDB_Utility::iTunesPath())
        dialog->setDirectory(library->toLocalFile());
    else
        dialog->setDirectory(QDir::homePath());  // no iTunes library here: the user picks the folder
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, &PreferencesPanelController::itunesPathChanged);
    dialog->open();
    return dialog;
}

// Swaps the destination in a fixed order. The old folder is resolved and released while its
// bookmark is still stored, then the new bookmark replaces it, and the new folder is taken into
// use. The field shows what the stored bookmark resolves to, not the argument, so it is cleared
// when the bookmark does not resolve.
void PreferencesPanelController::destinationPathChanged(const QString& folder) {
    // A folder where nothing can be written is no destination (the chooser says why).
    if (FileManager::whyNotWritable(folder)) return;
    if (const std::optional<QString> old = resolved(MDB_SettingsKeys::DestinationPathBookmark))
        FolderBookmark::stopAccessing(*old);
    const QByteArray bookmark = FolderBookmark::create(folder, MDB_Utility::bookmarkCreation());
    MDB_Defaults::setValue(MDB_SettingsKeys::DestinationPathBookmark,
                           bookmark.isEmpty() ? QVariant() : QVariant(bookmark));
    if (const std::optional<QString> now = resolved(MDB_SettingsKeys::DestinationPathBookmark)) {
        FolderBookmark::startAccessing(*now);
        ui->destinationPath->setText(*now);
    } else {
        ui->destinationPath->clear();
    }
}

void PreferencesPanelController::itunesPathChanged(const QString& folder) {
    const QByteArray bookmark = FolderBookmark::create(folder, MDB_Utility::bookmarkCreation());
    // A folder that gives no bookmark changes nothing: the former folder, its access and the box
    // stay as they are. This differs from destinationPathChanged, where a failed bookmark replaces
    // the old one.
    if (bookmark.isEmpty()) return;
    if (const std::optional<QString> old = resolved(MDB_SettingsKeys::ITunesPathBookmark))
        FolderBookmark::stopAccessing(*old);
    MDB_Defaults::setValue(MDB_SettingsKeys::ITunesPathBookmark, bookmark);
    const std::optional<QString> now = resolved(MDB_SettingsKeys::ITunesPathBookmark);
    // Files are added only through the folder's import folder: without one the box is
    // not ticked for the user, and the note says why.
    const bool importable = now && LibraryFolder::importFolder(*now);
    ui->addToItunes->setEnabled(true);
    if (importable) {
        // setChecked does not emit clicked, so the setting is stored here along with the tick.
        MDB_Defaults::setValue(MDB_SettingsKeys::AddITunes, true);
        ui->addToItunes->setChecked(true);
    }
    showITunesNote(now);
    if (now) {
        FolderBookmark::startAccessing(*now);
        ui->iTunesPath->setText(*now);
    }
}

void PreferencesPanelController::showITunesNote(const std::optional<QString>& folder) {
    // No folder at all is not "missing": the note is only for a folder that is set but has no
    // import folder in it.
    const bool missing = folder && !LibraryFolder::importFolder(*folder);
    ui->iTunesNote->setText(missing
                                ? tr("This folder holds no \u201cAutomatically Add to iTunes\u201d folder: finished "
                                     "files stay in the destination folder.")
                                : QString());
    ui->iTunesNote->setVisible(missing);
    fitHeight();
}

// Called whenever one of the six boxes involved is toggled. The note appears when the video is to
// be kept and at least one of the other five is on; otherwise it is emptied and hidden, which lets
// fitHeight take the extra height back.
void PreferencesPanelController::showPassthruNote() {
    // What a kept video cannot go with, as the boxes name it (an item's own box is greyed
    // for the same reasons).
    QStringList on;
    for (const QCheckBox* box :
         {ui->filterDecomb, ui->filterDenoise, ui->filterDetelecine, ui->filterDeblock, ui->burnNative})
        if (box->isChecked()) on << box->text();
    const bool ignored = ui->passthruVideo->isChecked() && !on.isEmpty();
    // Builds the list as read aloud: A alone gives "A", A and B give "A and B", and A, B and C
    // give "A, B and C". With none on, value(0) is an empty string and the note is not shown.
    QString names = on.value(0);
    if (on.size() > 1)
        names = QStringList(on.mid(0, on.size() - 1)).join(QStringLiteral(", ")) + tr(" and ") + on.last();
    ui->passthruNote->setText(
        ignored ? (on.size() == 1 ? tr("Not kept while %1 is on: a kept video cannot be filtered, so every item is "
                                       "transcoded. Turn it off to keep the source video.")
                                  : tr("Not kept while %1 are on: a kept video cannot be filtered, so every item is "
                                       "transcoded. Turn them off to keep the source video."))
                      .arg(names)
                : QString());
    ui->passthruNote->setVisible(ignored);
    fitHeight();
}

// Grows the sheet for a note and shrinks it back once both notes are hidden. From 500 high, a
// first note needing 540 stores 500 and resizes to 540; a second needing 580 resizes again but
// keeps the 500; when both are gone the sheet returns to 500. `lineAppeared` asks for the same
// growth for a text that is not one of the two notes.
void PreferencesPanelController::fitHeight(bool lineAppeared) {
    // Before it shows, the sheet takes the size its lines need as it opens.
    if (!layout() || !isVisible()) return;
    if (lineAppeared || !ui->passthruNote->isHidden() || !ui->iTunesNote->isHidden()) {
        // A changed text or visibility reaches the layout only with a later event. Activating it
        // now makes the height asked for below include the new line.
        layout()->activate();
        if (const int need = layout()->totalHeightForWidth(width()); need > height()) {
            if (m_heightBeforeGrowing < 0) m_heightBeforeGrowing = height();
            resize(width(), need);
        }
    } else if (m_heightBeforeGrowing >= 0) {
        // Put back to -1, the member means "not grown" again, and the next growth stores the
        // height of that time.
        resize(width(), std::exchange(m_heightBeforeGrowing, -1));
    }
}

// Puts the shipped values back for the region, the devices, the check boxes and the content
// source. The two folders, the web fields and the metadata lists are not among the keys and keep
// what the user set.
void PreferencesPanelController::onReset() {
    const QVariantMap shipped = MDB_Defaults::registeredDefaults();
    // The locale's "de_AT" becomes "de-AT", the form the setting uses. A region not in
    // languageRegions falls back to "en-US".
    const QString region = QLocale().name().replace(QLatin1Char('_'), QLatin1Char('-'));
    MDB_Defaults::setValue(MDB_SettingsKeys::LanguageRegion,
                           MDB_Utility::languageRegions().contains(region) ? region : QStringLiteral("en-US"));
    for (const QLatin1String key : {MDB_SettingsKeys::PrimaryDevice, MDB_SettingsKeys::SecondaryDevice})
        MDB_Defaults::setValue(key, shipped.value(key));
    static const QLatin1String booleans[] = {
        MDB_SettingsKeys::HDSD,           MDB_SettingsKeys::OnlyNative,  MDB_SettingsKeys::GenreNative,
        MDB_SettingsKeys::DefaultNative,  MDB_SettingsKeys::NoSubtitles, MDB_SettingsKeys::TextSubtitles,
        MDB_SettingsKeys::BurnForeign,    MDB_SettingsKeys::SkipTagging, MDB_SettingsKeys::AdultSearch,
        MDB_SettingsKeys::ChapterMarkers, MDB_SettingsKeys::AddITunes,   MDB_SettingsKeys::Decomb,
        MDB_SettingsKeys::Denoise,        MDB_SettingsKeys::Detelecine,  MDB_SettingsKeys::Deblock};
    // Together with `more` below, this covers each setting in kCheckBoxes. A box added there needs
    // its key in one of the two lists, or Reset will leave it as it is.
    for (const QLatin1String key : booleans) MDB_Defaults::setValue(key, shipped.value(key).toBool());
    MDB_Defaults::setValue(MDB_SettingsKeys::ContentIDSource,
                           shipped.value(MDB_SettingsKeys::ContentIDSource).toLongLong());
    static const QLatin1String more[] = {
        MDB_SettingsKeys::PassthruVideo,       MDB_SettingsKeys::AppendAudio,
        MDB_SettingsKeys::NativeFramerate,     MDB_SettingsKeys::BackdropArt,
        MDB_SettingsKeys::HideDVDInstructions, MDB_SettingsKeys::HideBlurayInstructions};
    for (const QLatin1String key : more) MDB_Defaults::setValue(key, shipped.value(key).toBool());
    // Storing a setting does not move its control, so the sheet is filled again, after the last
    // value has been stored.
    populatePanel();
}

// Shares its label with the web test: editing the key also wipes the answer of an earlier test,
// which was given for the key as it was before.
void PreferencesPanelController::showWebKeyNote() {
    // The look-ups ask the movie database: without its key they find nothing.
    const bool missing = !MDB_WebSettings::current(MDB_WebService::movieDatabase).keyUsable();
    ui->webTestResult->setText(missing ? tr("Without the movie database's API key no metadata is looked up.")
                                       : QString());
}

void PreferencesPanelController::onWebTest() {
    // A test still under way gives up its claim to the label before a new one starts. Each test
    // gets a state of its own, so cancelling the old one does not touch the new.
    if (m_webTest) m_webTest->cancel();
    m_webTest = std::make_shared<MDB_WebLookup::CancelState>();
    ui->webTest->setEnabled(false);
    ui->webTestResult->setText(tr("Asking…"));
    // The movie database, which the look-ups ask. Not delivered once cancelled: the sheet
    // cancels before it goes.
    const MDB_WebService& movies = MDB_WebService::movieDatabase;
    // The button stays disabled until this callback runs, which happens for failures as well as
    // for an answer. `movies` refers to the static movieDatabase, so the captured reference stays
    // good after this method has returned.
    MDB_WebLookup::testService(movies, m_webTest, [this, &movies](const MDB_LookupFailure& failure) {
        ui->webTestResult->setText(webTestAnswer(movies, failure));
        ui->webTest->setEnabled(true);
        // A longer answer grows the sheet rather than being cut off.
        fitHeight(true);
    });
}
