// The question Start asks when the queue's ready items would write over files already
// on the disk: one dialog listing those files, with "Replace" (the new files take their
// places once complete), "Keep Both" (the new files take free names, "... (2).m4v") and
// "Cancel" (nothing starts). Closing the dialog is Cancel.
//
// Threads: main thread. Nothing here touches a file.
#pragma once

#include <QMessageBox>
#include <QStringList>

class ReplaceQuestion : public QMessageBox {
    Q_OBJECT
public:
    enum class Answer { Replace, KeepBoth, Cancel };

    ReplaceQuestion(const QStringList& files, QWidget* parent = nullptr);

    // The answer once the dialog has ended.
    Answer answer() const;
    // Shows the dialog window-modal over `parent` and waits for the answer.
    static Answer ask(QWidget* parent, const QStringList& files);

    QPushButton* replaceButton() const { return m_replace; }
    QPushButton* keepBothButton() const { return m_keepBoth; }

private:
    QPushButton* m_replace = nullptr;
    QPushButton* m_keepBoth = nullptr;
};
