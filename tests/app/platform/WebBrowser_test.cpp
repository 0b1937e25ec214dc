// Web pages: which addresses are handed to the opener and which are refused, the
// opener's failure reported, and the desktop's opener reached through QDesktopServices
// (a handler of our own takes the address in place of a browser).
#include "WebBrowser.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QObject>

namespace {

// Records the addresses handed to the opener; restores the desktop's at the end.
class WebBrowserTest : public ::testing::Test {
protected:
    QList<QUrl> opened;
    bool succeed = true;
    void SetUp() override {
        WebBrowser::setOpener([this](const QUrl& address) {
            opened << address;
            return succeed;
        });
    }
    void TearDown() override { WebBrowser::setOpener({}); }
};

TEST_F(WebBrowserTest, OnlyHttpAndHttpsAddressesWithAHostAreOpened) {
    struct Case {
        const char* text;
        const char* opened;  // null: refused
    };
    const Case cases[] = {
        {"https://kelvane.org/help/", "https://kelvane.org/help/"},
        {"  http://127.0.0.1:8080/faq?x=1#top \n", "http://127.0.0.1:8080/faq?x=1#top"},
        {"HTTPS://Kelvane.org/Support", "https://kelvane.org/Support"},
        {"", nullptr},
        {"   ", nullptr},
        {"file:///etc/passwd", nullptr},
        {"/home/user/help.html", nullptr},
        {"kelvane.org/help", nullptr},
        {"javascript:alert(1)", nullptr},
        {"ftp://kelvane.org/", nullptr},
        {"mailto:help@kelvane.org", nullptr},
        {"https:///no-host", nullptr},
        {"https://bad host/", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        opened.clear();
        QString error;
        const bool ok = WebBrowser::open(QString::fromUtf8(c.text), &error);
        if (c.opened) {
            EXPECT_TRUE(ok) << error.toStdString();
            ASSERT_EQ(opened.size(), 1);
            EXPECT_EQ(opened.first().toString().toStdString(), c.opened);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(opened.isEmpty());
            EXPECT_FALSE(error.isEmpty());
        }
    }
    QString error;
    WebBrowser::open(QStringLiteral("file:///etc/passwd"), &error);
    EXPECT_EQ(error, QStringLiteral("\"file:///etc/passwd\" is not a web address (http or https)."));
    WebBrowser::open(QStringLiteral(" "), &error);
    EXPECT_EQ(error, QStringLiteral("No web address is set."));
}

TEST_F(WebBrowserTest, AnOpenerThatFailsIsAFailure) {
    succeed = false;
    QString error;
    EXPECT_FALSE(WebBrowser::open(QStringLiteral("https://kelvane.org/features/"), &error));
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(error, QStringLiteral("No web browser could open https://kelvane.org/features/."));
}

// The address handler of the desktop services, standing in for the browser.
class PageHandler : public QObject {
    Q_OBJECT
public:
    QList<QUrl> shown;
public slots:
    void show(const QUrl& address) { shown << address; }
};

TEST(WebBrowser, TheDesktopsOpenerIsQDesktopServices) {
    WebBrowser::setOpener({});
    PageHandler handler;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &handler, "show");
    EXPECT_TRUE(WebBrowser::open(QStringLiteral("https://kelvane.org/faq/")));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    EXPECT_EQ(handler.shown, QList<QUrl>{QUrl(QStringLiteral("https://kelvane.org/faq/"))});
    // A replaced opener hands back the one it replaced.
    WebBrowser::Opener desktop = WebBrowser::setOpener([](const QUrl&) { return false; });
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &handler, "show");
    EXPECT_TRUE(desktop(QUrl(QStringLiteral("http://kelvane.org/"))));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    EXPECT_EQ(handler.shown.size(), 2);
    WebBrowser::setOpener({});
}

}  // namespace

#include "WebBrowser_test.moc"
