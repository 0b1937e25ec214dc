/*
 * Keeps one process-wide list of owners, each with a callback that settles its unsaved edits.
 * Adding an owner first drops the entries whose owner is gone; settling walks the list in order
 * and stops at the first refusal.
 */
#include "UnsavedWork.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <utility>
#include <vector>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("UnsavedWork", text); }

struct Holder {
    // Becomes null when the owner is destroyed, so an owner need not remove its entry.
    QPointer<QObject> owner;
    std::function<bool()> settle;
};

std::vector<Holder>& holders() {
    static std::vector<Holder> list;
    return list;
}

}  // namespace

UnsavedWork::Answer UnsavedWork::askToSave(QWidget* parent, const QString& name) {
    QMessageBox box(QMessageBox::Question, tr("Unsaved changes"),
                    tr("Save the changes to \u201c%1\u201d into its file?").arg(name), QMessageBox::NoButton,
                    parent ? parent->window() : nullptr);
    box.setInformativeText(tr("Changes that are not saved are lost."));
    QPushButton* save = box.addButton(tr("Save"), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(tr("Don't Save"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(tr("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == save) return Answer::Save;
    // Escape gives Cancel, and so does a box that ends with no button clicked: edits are dropped
    // only by an explicit choice.
    return box.clickedButton() == discard ? Answer::DontSave : Answer::Cancel;
}

void UnsavedWork::add(QObject* owner, std::function<bool()> settle) {
    if (!owner || !settle) return;
    std::vector<Holder>& list = holders();
    std::erase_if(list, [](const Holder& holder) { return !holder.owner; });
    list.push_back({owner, std::move(settle)});
}

bool UnsavedWork::settle() {
    // A copy: a question runs the event loop, in which owners may come and go.
    const std::vector<Holder> list = holders();
    // Each owner is checked just before its own call, as an earlier question may have outlived it.
    // Work settled before a refusal stays settled.
    for (const Holder& holder : list)
        if (holder.owner && !holder.settle()) return false;
    return true;
}
