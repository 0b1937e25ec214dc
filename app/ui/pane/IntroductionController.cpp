/*
 * Turns a click on the box into a call to InstructionsWindow::setHidden and sets the box again
 * from the store when the notification arrives, inverting the value both ways.
 */
#include "IntroductionController.h"

#include "InstructionsWindow.h"
#include "MDB_Defaults.h"
#include "MDB_SettingsKeys.h"
#include "NotificationCenter.h"
#include "ui_Introduction.h"

IntroductionController::IntroductionController(QWidget* parent) : InfoPage(parent), ui(new Ui::IntroductionController) {
    ui->setupUi(this);
    ui->showBtn->setChecked(!MDB_Defaults::boolValue(MDB_SettingsKeys::HideInstructions));
    ui->showBtn->setStyleSheet(QStringLiteral("QCheckBox { color: white; }"));
    // setChecked does not emit clicked, so the observer below can set the box without storing the
    // setting again.
    connect(ui->showBtn, &QAbstractButton::clicked, this, [this] { onShowBtn(); });
    NotificationCenter::defaultCenter().addObserver(
        this, InstructionsWindow::hiddenChanged, nullptr, [this](const Notification&) {
            ui->showBtn->setChecked(!MDB_Defaults::boolValue(MDB_SettingsKeys::HideInstructions));
        });
}

IntroductionController::~IntroductionController() { delete ui; }

void IntroductionController::onShowBtn() { InstructionsWindow::setHidden(!ui->showBtn->isChecked()); }
