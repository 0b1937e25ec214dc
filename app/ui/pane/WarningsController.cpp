/*
 * Fills the page's text field from the item each time updateFields is called; text() reads the
 * field itself, so no second copy can differ from it.
 */
#include "WarningsController.h"

#include "MDI_Media.h"
#include "UiResources.h"
#include "ui_Warnings.h"

WarningsController::WarningsController(QWidget* parent) : InfoPage(parent), ui(new Ui::WarningsController) {
    ui->setupUi(this);
    setStyleSheet(QStringLiteral("QLabel { color: white; }"));
    ui->warningIcon->setPixmap(QPixmap::fromImage(UiResources::image(QStringLiteral("warning-icon"), QSize(96, 96))));
}

WarningsController::~WarningsController() { delete ui; }

void WarningsController::updateFields(const std::shared_ptr<MDI_Media>& item) {
    // Without an item the field is emptied, so an earlier item's text does not stay.
    ui->textField->setText(item ? item->warnings() : QString());
}

QString WarningsController::text() const { return ui->textField->text(); }
