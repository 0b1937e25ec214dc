/*
 * Puts an editor into a scroll area that fills the page and forwards the pane's window and item
 * through the two stored functions.
 */
#include "EditorHostPage.h"

#include <QFrame>
#include <QScrollArea>
#include <QVBoxLayout>

EditorHostPage::EditorHostPage(QWidget* editor, Show show, Window window, QWidget* parent)
    : InfoPage(parent), m_editor(editor), m_show(std::move(show)), m_setWindow(std::move(window)) {
    setObjectName(editor->objectName() + QStringLiteral("Page"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    editor->setWindowFlags(Qt::Widget);
    scroll->setWidget(editor);
    // Giving a widget a new parent or new window flags hides it, so it has to be shown again
    // explicitly.
    editor->show();
    layout->addWidget(scroll);
}

void EditorHostPage::setWindow(QWidget* window) {
    InfoPage::setWindow(window);
    // m_editor turns null once the editor is destroyed; the function is then no longer called.
    if (m_editor && m_setWindow) m_setWindow(window);
}

void EditorHostPage::updateFields(const std::shared_ptr<MDI_Media>& item) {
    if (m_editor && m_show) m_show(item);
}
