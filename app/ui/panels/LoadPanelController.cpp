/*
 * Takes a source path and a title number from the user and hands them to the delegate. The path is
 * typed or filled in by the file chooser, and openBtn is the one place that checks it and passes
 * it on. A path that does not exist keeps the sheet open for correction; otherwise the sheet
 * closes. begin() resets both fields, so one panel can be opened again and again.
 */
#include "LoadPanelController.h"

#include "FileManager.h"
#include "ui_LoadPanelController.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

LoadPanelController::LoadPanelController(QWidget* parent) : QDialog(parent), ui(new Ui::LoadPanelController) {
    ui->setupUi(this);
    ui->moviePath->clear();
    ui->movieTitle->setText(QStringLiteral("0"));
    connect(ui->openButton, &QPushButton::clicked, this, &LoadPanelController::openBtn);
    connect(ui->cancelButton, &QPushButton::clicked, this, &LoadPanelController::cancelBtn);
    connect(ui->browseButton, &QPushButton::clicked, this, &LoadPanelController::browseBtn);
}

LoadPanelController::~LoadPanelController() { delete ui; }

void LoadPanelController::begin(QWidget* parent) {
    // Reparenting drops the window flags unless they are given again, and the sheet would then be
    // embedded in the parent instead of being a window.
    if (parent && parentWidget() != parent) setParent(parent, windowFlags() | Qt::Sheet | Qt::Dialog);
    setWindowModality(Qt::WindowModal);
    ui->moviePath->clear();
    ui->movieTitle->setText(QStringLiteral("0"));
    open();
    ui->moviePath->setFocus();
}

void LoadPanelController::withParentWindow(QWidget* parent) {
    begin(parent);
    exec();
}

void LoadPanelController::end() { done(QDialog::Accepted); }
void LoadPanelController::cancelBtn() { end(); }

void LoadPanelController::openBtn() {
    const QString path = FileManager::typedPath(ui->moviePath->text());
    // An empty path is not reported as mistyped; it goes on to the delegate as it is.
    if (!path.isEmpty() && !QFileInfo::exists(path)) {
        // A mistyped path is said as such, over the sheet, and can be put right there.
        auto* alert = new QMessageBox(QMessageBox::Warning, windowTitle(),
                                      tr("\u201c%1\u201d does not exist.").arg(path), QMessageBox::Close, this);
        alert->setObjectName(QStringLiteral("noSuchSourceAlert"));
        alert->setInformativeText(tr("Type the path of an existing file or disc folder, or choose one with Browse."));
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setWindowModality(Qt::WindowModal);
        // open() returns at once, so the alert lives on the heap and deletes itself when closed.
        // Returning before end() keeps the sheet and its text in place.
        alert->open();
        return;
    }
    // The delegate is optional; without one that takes movies the sheet just closes.
    if (m_delegate && m_delegate->respondsToLoadMovie()) {
        bool ok = false;
        const qint64 title = ui->movieTitle->text().trimmed().toLongLong(&ok);
        // Text that is not a whole number counts as title 0, the preset value: " 3 " gives 3, "3a"
        // gives 0.
        m_delegate->loadMovie(path, ok ? title : 0);
    }
    end();
}

// Returns while the chooser is still open. The chooser deletes itself on closing, so the pointer
// must not be kept beyond that. A choice only fills the path field; nothing is loaded until Open
// is pressed.
QFileDialog* LoadPanelController::browseBtn() {
    auto* dialog = new QFileDialog(this, tr("Choose a Source"));
    dialog->setObjectName(QStringLiteral("sourceChooser"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // One file or one folder (a disc folder such as VIDEO_TS or BDMV).
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) { ui->moviePath->setText(path); });
    dialog->open();
    return dialog;
}
