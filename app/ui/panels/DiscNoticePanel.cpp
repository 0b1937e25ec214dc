/*
 * Builds either disc notice from one form, chosen by the kind given at construction, and shows it
 * as a blocking dialog. The kind is kept because it also picks the setting that the check box is
 * loaded from in run() and stored to on each toggle. The download addresses are looked up at the
 * moment of the click, so a changed setting counts even for a panel that already exists.
 */
#include "DiscNoticePanel.h"
#include "ui_DiscNoticePanel.h"

#include "MDB_Defaults.h"
#include "MDB_SettingsKeys.h"

#include <QDesktopServices>
#include <QUrl>

namespace {
// An empty stored value counts as unset, so clearing the setting brings the built-in address back.
QString setting(QLatin1String key, const char* fallback) {
    const QString value = MDB_Defaults::stringValue(key);
    return value.isEmpty() ? QLatin1String(fallback) : value;
}
}  // namespace

QString DiscNoticePanel::settingKey(Kind kind) {
    return kind == Kind::Dvd ? MDB_SettingsKeys::HideDVDInstructions : MDB_SettingsKeys::HideBlurayInstructions;
}

QString DiscNoticePanel::makeMkvUrl() {
    return setting(MDB_SettingsKeys::MakeMKVURL, "https://www.makemkv.com/forum/viewtopic.php?f=3&t=224");
}

QString DiscNoticePanel::dvdcssUrl() {
    return setting(MDB_SettingsKeys::LibdvdcssURL, "https://www.videolan.org/developers/libdvdcss.html");
}

DiscNoticePanel::DiscNoticePanel(Kind kind, QWidget* parent)
    : QDialog(parent), ui(new Ui::DiscNoticePanel), m_kind(kind) {
    ui->setupUi(this);
    setWindowModality(Qt::WindowModal);
    if (kind == Kind::Dvd) {
        setWindowTitle(tr("DVD Sources"));
        ui->message->setText(
            tr("Encrypted DVDs need the library libdvdcss (libdvdcss.so.2), which is not installed.\n\n"
               "On Debian and Ubuntu install the package \"libdvd-pkg\" and run "
               "\"sudo dpkg-reconfigure libdvd-pkg\"; other distributions ship \"libdvdcss\" in their "
               "multimedia repositories. Or rip the disc with MakeMKV first."));
    } else {
        setWindowTitle(tr("Blu-ray Sources"));
        ui->installLibraryBtn->hide();
        ui->message->setText(
            tr("The transcoder cannot read encrypted Blu-ray discs.\n\n"
               "Rip the disc to an MKV file with MakeMKV (its Linux version is offered as a download "
               "on the MakeMKV forum), then drop the file here."));
    }
    connect(ui->closeBtn, &QPushButton::clicked, this, &QDialog::accept);
    // Stored on the toggle itself, so the choice holds however the notice is closed.
    connect(ui->hideInstructions, &QCheckBox::toggled, this,
            [this](bool on) { MDB_Defaults::setValue(settingKey(m_kind), on); });
    connect(ui->installAppBtn, &QPushButton::clicked, this, [] { QDesktopServices::openUrl(QUrl(makeMkvUrl())); });
    connect(ui->installLibraryBtn, &QPushButton::clicked, this, [] { QDesktopServices::openUrl(QUrl(dvdcssUrl())); });
}

DiscNoticePanel::~DiscNoticePanel() { delete ui; }

void DiscNoticePanel::run() {
    {
        // Loading the box emits toggled when the stored value differs from its state; unblocked,
        // merely opening the notice would write the setting again.
        const QSignalBlocker quiet(ui->hideInstructions);
        ui->hideInstructions->setChecked(MDB_Defaults::boolValue(settingKey(m_kind)));
    }
    exec();
}
