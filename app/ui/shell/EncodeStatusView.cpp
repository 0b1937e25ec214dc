/*
 * Passes the queue's texts, progress and cover art straight to the form's widgets, which hold the
 * values that the getters read back. Two flags, one for the text fields with the bar and one for
 * the picture with the HD/SD line, decide what is visible: each show call stores its flag,
 * switches its own widgets and leaves the frame itself to updateShown. The constructor runs both
 * with false, so the area starts hidden.
 */
#include "EncodeStatusView.h"

#include "UiResources.h"
#include "ui_EncodeStatusView.h"

#include <QPixmap>

#include <algorithm>
#include <cmath>

EncodeStatusView::EncodeStatusView(QWidget* parent) : QFrame(parent), ui(new Ui::EncodeStatusView) {
    ui->setupUi(this);
    showFields(false);
    showItem(false);
}

EncodeStatusView::~EncodeStatusView() { delete ui; }

QString EncodeStatusView::title() const { return ui->titleField->text(); }
QString EncodeStatusView::time() const { return ui->timeField->text(); }
QString EncodeStatusView::status() const { return ui->statusField->text(); }
QString EncodeStatusView::count() const { return ui->countField->text(); }
QString EncodeStatusView::hdsd() const { return ui->hdsdField->text(); }
double EncodeStatusView::progress() const { return ui->progressIndicator->value() / 100.0; }

void EncodeStatusView::setTitle(const QString& text) { ui->titleField->setText(text); }
void EncodeStatusView::setTime(const QString& text) { ui->timeField->setText(text); }
void EncodeStatusView::setStatus(const QString& text) { ui->statusField->setText(text); }
void EncodeStatusView::setCount(const QString& text) { ui->countField->setText(text); }
void EncodeStatusView::setHDSD(const QString& text) { ui->hdsdField->setText(text); }

void EncodeStatusView::setProgress(double percent) {
    // Hundredths of a percent; anything outside 0..100 (or not a number) is clamped.
    const double value = std::isfinite(percent) ? std::clamp(percent, 0.0, 100.0) : 0.0;
    // The bar counts in hundredths, so its range must reach 10000: 33.336 becomes 3334, which
    // progress() divides back to 33.34.
    ui->progressIndicator->setValue(int(std::lround(value * 100)));
}

void EncodeStatusView::setThumbnail(const QImage& image) {
    // The label's maximum size is the box to fill, so the form has to set one. The aspect ratio is
    // kept: a 200x400 cover in a 100x100 box is drawn at 50x100.
    const QSize box = ui->thumbnail->maximumSize();
    const QImage shown = image.isNull() ? UiResources::image(QStringLiteral("MovieTicket"), box) : image;
    ui->thumbnail->setPixmap(QPixmap::fromImage(shown.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void EncodeStatusView::showFields(bool shown) {
    m_fields = shown;
    for (QWidget* w : {static_cast<QWidget*>(ui->titleField), static_cast<QWidget*>(ui->timeField),
                       static_cast<QWidget*>(ui->statusField), static_cast<QWidget*>(ui->countField),
                       static_cast<QWidget*>(ui->progressIndicator)})
        w->setVisible(shown);
    updateShown();
}

void EncodeStatusView::showItem(bool shown) {
    m_item = shown;
    ui->thumbnail->setVisible(shown);
    ui->hdsdField->setVisible(shown);
    updateShown();
}

// Either flag keeps the frame up: showFields(false) after showItem(true) leaves the picture
// standing.
void EncodeStatusView::updateShown() {
    // Without a parent the area would become a window of its own: it only hides then.
    const bool shown = m_fields || m_item;
    if (!shown || parentWidget()) setVisible(shown);
}
