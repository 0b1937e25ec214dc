/*
 * The status area holds no copy of what it shows: the setters write into the form's widgets and
 * the getters read the same widgets back. Two switches decide what is visible, showFields for the
 * text lines and the bar, showItem for the picture and the HD/SD line, and the frame stays visible
 * while either is on. Title, status, count and showFields also rebuild the one-line summary, which
 * is sent out through summaryChanged only when its text differs.
 */
#include "EncodeStatusView.h"

#include "UiResources.h"
#include "ui_EncodeStatusView.h"

#include <QPixmap>

#include <algorithm>
#include <cmath>

EncodeStatusView::EncodeStatusView(QWidget* parent) : QFrame(parent), ui(new Ui::EncodeStatusView) {
    ui->setupUi(this);
    // Room for the widest percentage: the bar keeps its length.
    ui->percentField->setMinimumWidth(ui->percentField->fontMetrics().horizontalAdvance(QStringLiteral("100.0%")) + 4);
    // Starts from the idle state: the bar at 0 and both groups hidden, which hides the frame too.
    // The summary is empty before and after, so nothing is emitted here.
    setProgress(0);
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
QString EncodeStatusView::percentage() const { return ui->percentField->text(); }
QString EncodeStatusView::summary() const { return m_summary; }

void EncodeStatusView::setTitle(const QString& text) {
    ui->titleField->setText(text);
    updateSummary();
}
void EncodeStatusView::setTime(const QString& text) { ui->timeField->setText(text); }
void EncodeStatusView::setStatus(const QString& text) {
    ui->statusField->setText(text);
    updateSummary();
}
void EncodeStatusView::setCount(const QString& text) {
    ui->countField->setText(text);
    updateSummary();
}
void EncodeStatusView::setHDSD(const QString& text) { ui->hdsdField->setText(text); }

void EncodeStatusView::setProgress(double percent) {
    // Hundredths of a percent; anything outside 0..100 (or not a number) is clamped.
    const double value = std::isfinite(percent) ? std::clamp(percent, 0.0, 100.0) : 0.0;
    // The bar counts in whole hundredths, and the text is made from the value the bar took, so the
    // two agree: 42.126 becomes 4213 and reads "42.1%". An infinite value counts as 0, not as 100.
    ui->progressIndicator->setValue(int(std::lround(value * 100)));
    ui->percentField->setText(QString::number(ui->progressIndicator->value() / 100.0, 'f', 1) + QLatin1Char('%'));
}

void EncodeStatusView::setThumbnail(const QImage& image) {
    // The widget's maximum size is the box to fill: a picture is scaled up as well as down to it,
    // keeping its proportions.
    const QSize box = ui->thumbnail->maximumSize();
    const QImage shown = image.isNull() ? UiResources::image(QStringLiteral("MovieTicket"), box) : image;
    ui->thumbnail->setPixmap(QPixmap::fromImage(shown.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void EncodeStatusView::showFields(bool shown) {
    m_fields = shown;
    for (QWidget* w : {static_cast<QWidget*>(ui->titleField), static_cast<QWidget*>(ui->timeField),
                       static_cast<QWidget*>(ui->statusField), static_cast<QWidget*>(ui->countField),
                       static_cast<QWidget*>(ui->progressIndicator), static_cast<QWidget*>(ui->percentField)})
        w->setVisible(shown);
    updateShown();
    updateSummary();
}

void EncodeStatusView::showItem(bool shown) {
    m_item = shown;
    ui->thumbnail->setVisible(shown);
    ui->hdsdField->setVisible(shown);
    updateShown();
}

void EncodeStatusView::updateShown() {
    // Without a parent the area would become a window of its own: it only hides then.
    const bool shown = m_fields || m_item;
    // A call to show an area without a parent leaves its visibility as it was; once it gets a
    // parent, the next showFields or showItem applies the flags.
    if (!shown || parentWidget()) setVisible(shown);
}

void EncodeStatusView::updateSummary() {
    QString summary;
    if (m_fields) {
        // "(Transcoding)" and "[1 of 3]" as the lines show them.
        QString status = ui->statusField->text();
        if (status.startsWith(QLatin1Char('(')) && status.endsWith(QLatin1Char(')')))
            status = status.mid(1, status.size() - 2);
        // Trimming drops the joining blank when status or count is empty: an empty status with "[1
        // of 3]" gives just "[1 of 3]".
        summary = QStringList{status, ui->countField->text()}.join(QLatin1Char(' ')).trimmed();
        const QString title = ui->titleField->text();
        if (!title.isEmpty()) summary += (summary.isEmpty() ? QString() : QStringLiteral(" \u2014 ")) + title;
    }
    if (summary == m_summary) return;
    // Stored before the signal, so that a receiver calling summary() already gets the new text.
    m_summary = summary;
    emit summaryChanged(summary);
}
