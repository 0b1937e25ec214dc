// The label that never widens its window: its least width whatever its text, the text
// cut short with an ellipsis only when the label is too narrow for it (whole in
// `text()` and the tool tip), framed or not, and a name that looks like markup shown
// as it is.
#include "ElidedLabel.h"
#include "uiTestSupport.h"

#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>

#include <gtest/gtest.h>

using namespace kelvane::uitest;

namespace {

TEST(ElidedLabel, CutsALongTextShortOnlyWhereItDoesNotFit) {
    const QString long_ = QStringLiteral("The Extraordinarily Long-Winded Chronicles of Somewhere Far Away - s12e34");
    struct Case {
        const char* what;
        QString text;
        bool framed;
        int width;
        bool cut;
    };
    const Case cases[] = {
        {"short, wide label", QStringLiteral("Alpha"), false, 300, false},
        {"long, narrow label", long_, false, 120, true},
        {"long, framed narrow label", long_, true, 120, true},
        {"long, label as wide as it", long_, true, 0, false},
        {"markup shown as it is", QStringLiteral("<b>Beta</b> &amp; Gamma"), false, 400, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        auto* label = new ElidedLabel(&window);
        if (c.framed) {
            label->setFrameShape(QFrame::Panel);
            label->setMargin(2);
        }
        label->setText(c.text);
        const QSize least = label->minimumSizeHint();
        EXPECT_LT(least.width(), 40);
        EXPECT_EQ(least.height(), label->sizeHint().height());
        label->resize(c.width > 0 ? c.width : label->sizeHint().width(), label->sizeHint().height());
        window.show();
        ASSERT_TRUE(waitForExposed(&window));
        EXPECT_EQ(label->text(), c.text);
        const QString shown = label->shownText();
        if (c.cut) {
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            EXPECT_TRUE(c.text.startsWith(shown.chopped(1))) << shown.toStdString();
        } else {
            EXPECT_EQ(shown, c.text);
        }
        screenshot(&window, QStringLiteral("elided-label-%1").arg(&c - cases));

        // The whole text as the tool tip, only where it is cut short.
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), label->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(label, &help);
        EXPECT_EQ(QToolTip::isVisible() ? QToolTip::text() : QString(), c.cut ? c.text : QString());
        QToolTip::hideText();
    }
}

}  // namespace
