/*
 * Shows the setting "Hide Instructions" as a check box with the opposite sense, read once when the
 * page is built and written back, inverted again, at each click.
 */
#include "IntroductionController.h"

#include "MDB_Defaults.h"
#include "ui_Introduction.h"

IntroductionController::IntroductionController(QWidget* parent) : InfoPage(parent), ui(new Ui::IntroductionController) {
    ui->setupUi(this);
    ui->showBtn->setChecked(!MDB_Defaults::boolValue(QStringLiteral("Hide Instructions")));
    ui->showBtn->setStyleSheet(QStringLiteral("QCheckBox { color: white; }"));
    // clicked, unlike toggled, is not emitted by setChecked, so filling the box above writes
    // nothing back.
    connect(ui->showBtn, &QAbstractButton::clicked, this, [this] { onShowBtn(); });
}

IntroductionController::~IntroductionController() { delete ui; }

void IntroductionController::onShowBtn() {
    MDB_Defaults::setValue(QStringLiteral("Hide Instructions"), !ui->showBtn->isChecked());
}
