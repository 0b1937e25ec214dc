// Web pages opened in the user's default web browser: the desktop's handler of http and
// https addresses, reached through QDesktopServices.
//
// The addresses come from the settings, which are outside input: only an absolute http
// or https address with a host is handed on. Anything else (a local file, another
// program's scheme, a relative or malformed address, an empty setting) is refused with
// the reason, and nothing is opened. A desktop that cannot open the page is a failure
// too, with its reason. The opening itself goes through one replaceable function, so
// that a test sees what would be opened without starting a browser. Main thread only.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace WebBrowser {

// Opens one address; true when the desktop took it.
using Opener = std::function<bool(const QUrl& address)>;

// The web address `text` names (surrounding white space ignored), or an empty QUrl when
// it names none that may be opened.
QUrl webAddress(const QString& text);

// Hands the web address `text` to the opener. False, with the reason in `*error` when
// given, when the address is refused (the opener is not called) or the opener fails.
bool open(const QString& text, QString* error = nullptr);

// Replaces the opener and returns the one it replaces; an empty one restores the
// desktop's (QDesktopServices::openUrl).
Opener setOpener(Opener opener);

}  // namespace WebBrowser
