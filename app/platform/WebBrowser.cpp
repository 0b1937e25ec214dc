/*
 * Checks a text strictly as a web address, hands what passes to one replaceable opener, and turns
 * each failure into a reason for the caller.
 */
#include "WebBrowser.h"

#include <QDesktopServices>

namespace WebBrowser {
namespace {

bool openOnTheDesktop(const QUrl& address) { return QDesktopServices::openUrl(address); }

// The local static is made at the first call, so the opener is ready even for code that runs
// during static initialisation.
Opener& opener() {
    static Opener current = openOnTheDesktop;
    return current;
}

}  // namespace

QUrl webAddress(const QString& text) {
    const QUrl address(text.trimmed(), QUrl::StrictMode);
    // A text such as "shows/page.html" has no scheme, so it counts as relative and is refused
    // here.
    if (!address.isValid() || address.isRelative() || address.host().isEmpty()) return QUrl();
    const QString scheme = address.scheme();  // lower case
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return QUrl();
    return address;
}

bool open(const QString& text, QString* error) {
    const QUrl address = webAddress(text);
    if (address.isEmpty()) {
        if (error)
            *error = text.trimmed().isEmpty()
                         ? QStringLiteral("No web address is set.")
                         : QStringLiteral("\"%1\" is not a web address (http or https).").arg(text.trimmed());
        return false;
    }
    if (!opener()(address)) {
        if (error) *error = QStringLiteral("No web browser could open %1.").arg(address.toDisplayString());
        return false;
    }
    return true;
}

Opener setOpener(Opener replacement) {
    // Calling an empty std::function throws, so the desktop's opener takes the place of an empty
    // replacement.
    Opener previous = std::exchange(opener(), replacement ? std::move(replacement) : Opener(openOnTheDesktop));
    return previous;
}

}  // namespace WebBrowser
