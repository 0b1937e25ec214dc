// Waiting in tests of Qt code (programs that link Qt Core): the event loop runs until a
// condition holds. The condition is checked after every turn of the loop and at least
// every 5 ms, so a change made by another thread or a child process, which posts no
// event, is seen too. There is no time limit: a test's verdict never depends on the
// machine's speed (a hang is the test runner's timeout).
#pragma once

#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace kelvane::test {

inline void waitUntil(const std::function<bool()>& done) {
    while (!done()) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

}  // namespace kelvane::test
