#include "LoadPanelController.h"

#include "ui_LoadPanelController.h"

#include <QFileDialog>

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
    if (m_delegate && m_delegate->respondsToLoadMovie()) {
        bool ok = false;
        const qint64 title = ui->movieTitle->text().trimmed().toLongLong(&ok);
        m_delegate->loadMovie(ui->moviePath->text(), ok ? title : 0);
    }
    end();
}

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
