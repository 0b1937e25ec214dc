/*
 * Keeps one stored setting and the box that shows it in step. setHidden writes the setting before
 * it posts, because the observer takes the new state from the store and not from the notification.
 */
#include "InstructionsWindow.h"

#include "ui_InstructionsWindow.h"

#include <MDB_Defaults.h>
#include <MDB_SettingsKeys.h>
#include <NotificationCenter.h>

const QString InstructionsWindow::hiddenChanged = QStringLiteral("KelvaneHideInstructionsChanged");

void InstructionsWindow::setHidden(bool hide) {
    MDB_Defaults::setValue(MDB_SettingsKeys::HideInstructions, hide);
    NotificationCenter::defaultCenter().post(hiddenChanged);
}

InstructionsWindow::InstructionsWindow(QWidget* parent) : QWidget(parent, Qt::Window), ui(new Ui::InstructionsWindow) {
    ui->setupUi(this);
    connect(ui->closeButton, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->hideBox, &QCheckBox::toggled, this, [](bool hide) { setHidden(hide); });
    NotificationCenter::defaultCenter().addObserver(this, hiddenChanged, nullptr, [this](const Notification&) {
        // setChecked emits toggled when the state changes, which would call setHidden and post
        // again from within this notification.
        const QSignalBlocker quiet(ui->hideBox);
        ui->hideBox->setChecked(MDB_Defaults::boolValue(MDB_SettingsKeys::HideInstructions));
    });
}

InstructionsWindow::~InstructionsWindow() { delete ui; }

void InstructionsWindow::withParentWindow(QWidget* parent) {
    {
        const QSignalBlocker quiet(ui->hideBox);
        ui->hideBox->setChecked(MDB_Defaults::boolValue(MDB_SettingsKeys::HideInstructions));
    }
    if (parent) {
        // rect() starts at zero, so its centre is half the window's size, and the subtraction
        // gives the top left corner that puts both centres together.
        const QRect p = parent->window()->frameGeometry();
        move(p.center() - rect().center());
    }
    show();
    raise();
    activateWindow();
}
