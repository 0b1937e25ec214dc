/*
 * Constructs the page hidden, calling QWidget's setHidden without virtual dispatch.
 */
#include "InfoPage.h"

InfoPage::InfoPage(QWidget* parent) : QWidget(parent) { QWidget::setHidden(true); }
