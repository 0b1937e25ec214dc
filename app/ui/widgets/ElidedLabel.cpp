/*
 * Draws a label's text itself, cutting it to the width inside the frame. textRect gives that
 * width, shownText elides to it, and painting and the tool tip both use shownText, so the tip
 * appears exactly when the drawn text differs from the whole.
 */
#include "ElidedLabel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

#include <algorithm>

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

QRect ElidedLabel::textRect() const {
    const int m = margin();
    QRect rect = contentsRect().adjusted(m, m, -m, -m);
    // As QLabel indents a framed label's text from the side it is aligned to.
    const int indent = this->indent() >= 0 ? this->indent()
                       : frameWidth() > 0  ? fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2
                                           : 0;
    // In a right-to-left layout, left and right alignment swap, so the indent is taken from the
    // side where the text really starts.
    const Qt::Alignment side = QStyle::visualAlignment(layoutDirection(), alignment());
    if (side & Qt::AlignLeft) rect.setLeft(rect.left() + indent);
    if (side & Qt::AlignRight) rect.setRight(rect.right() - indent);
    return rect;
}

QSize ElidedLabel::minimumSizeHint() const {
    // QLabel's, as tall, and as wide as an ellipsis with the frame and the margins.
    const QSize whole = QLabel::minimumSizeHint();
    // A text narrower than the ellipsis keeps its own smaller width.
    const QMargins around = contentsMargins() + QMargins(margin(), 0, margin(), 0);
    const int least = fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) + around.left() + around.right();
    return {std::min(whole.width(), least), whole.height()};
}

QString ElidedLabel::shownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(textRect().width(), 0));
}

bool ElidedLabel::event(QEvent* event) {
    // Handled here only without a tool tip of its own; hiding removes a tip left from a longer
    // text or narrower label.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (shownText() != text())
            QToolTip::showText(help->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawFrame(&painter);
    style()->drawItemText(&painter, textRect(), QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shownText(), foregroundRole());
}
