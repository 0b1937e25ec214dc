// The About box: the program's icon, name and version (the version the "Encoding Tool"
// tag writes into every file, MDB_Resources), a line of what it does, the credits (our
// resource text "Credits-Zorv", scrollable) and the copyright line. A link in the
// credits is announced, not followed: the application opens it as it opens its other
// web pages. Main thread only.
#pragma once

#include <QDialog>
#include <QUrl>

class QTextBrowser;

class AboutPanel : public QDialog {
    Q_OBJECT
public:
    explicit AboutPanel(QWidget* parent = nullptr);

    QTextBrowser* credits() const { return m_credits; }

signals:
    void linkActivated(const QUrl& address);

private:
    QTextBrowser* m_credits;
};
