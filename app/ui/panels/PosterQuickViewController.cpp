/*
 * Shows one image in an application-modal window: withParentWindow hands the image to the form and
 * blocks in exec() until closeEvent, through end(), finishes the dialog with Accepted rather than
 * QDialog's usual rejection.
 */
#include "PosterQuickViewController.h"
#include "ui_PosterQuickViewController.h"

#include <QCloseEvent>

PosterQuickViewController::PosterQuickViewController(QWidget* parent)
    : QDialog(parent, Qt::Window), ui(new Ui::PosterQuickViewController) {
    ui->setupUi(this);
    setWindowModality(Qt::ApplicationModal);
}

PosterQuickViewController::~PosterQuickViewController() { delete ui; }

void PosterQuickViewController::withParentWindow(QWidget*, const QImage& image) {
    ui->image->assignFromImage(image);
    exec();
    hide();
}

void PosterQuickViewController::end() { done(QDialog::Accepted); }

void PosterQuickViewController::closeEvent(QCloseEvent* event) {
    end();
    event->accept();
}
