// An editor that a browser owns (the retag browser's tag editor, the movies browser's
// movie editor) as a page of the information pane: the editor sits in a scroll area
// that fills the page, and the page hands the pane's item and main window on to it
// through the two functions given. Main thread only.
#pragma once

#include "InfoPage.h"

#include <QPointer>

#include <functional>

class QScrollArea;

class EditorHostPage : public InfoPage {
    Q_OBJECT
public:
    using Show = std::function<void(const std::shared_ptr<MDI_Media>&)>;
    using Window = std::function<void(QWidget*)>;
    // Takes `editor` (it becomes the page's child).
    EditorHostPage(QWidget* editor, Show show, Window window, QWidget* parent = nullptr);

    QWidget* editor() const { return m_editor; }
    void setWindow(QWidget* window) override;
    void updateFields(const std::shared_ptr<MDI_Media>& item) override;

private:
    QPointer<QWidget> m_editor;
    Show m_show;
    Window m_setWindow;
};
