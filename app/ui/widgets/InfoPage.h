// One page of the information pane (the metadata editors, the presentation page, the
// introduction and the warnings): it keeps the main window, which is the parent of the
// sheets it opens, and shows one item, or clears itself for none. A page hides itself
// when it is made; the pane decides which page shows.
#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class MDI_Media;

class InfoPage : public QWidget {
    Q_OBJECT
public:
    explicit InfoPage(QWidget* parent = nullptr);

    virtual void setWindow(QWidget* window) { m_window = window; }
    QWidget* mainWindow() const { return m_window; }
    // Shows `item`; none clears the page.
    virtual void updateFields(const std::shared_ptr<MDI_Media>& item) = 0;
    // An edit still being typed in one of the page's fields (no Tab, no Return yet) is
    // stored into the page's item now, as the end of its editing would store it. Asked
    // before anything is decided on what the items hold. A page without such fields does
    // nothing.
    virtual void endEditing() {}

protected:
    QPointer<QWidget> m_window;
};
