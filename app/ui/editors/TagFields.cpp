/*
 * Moves text both ways between an editor's widgets and an item's tags, and tracks which fields
 * hold text not stored yet. A line edit keeps that mark itself; a plain-text edit carries it as a
 * dynamic property, set through a connection made in the constructor. Filling goes through shown
 * and setText and leaves a field unmarked; store writes one field, clears its mark and refreshes
 * the fields whose tags changed along with it.
 */
#include "TagFields.h"

#include "MDB_Metadata.h"
#include "MDI_Media.h"

#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

// Set on a plain-text field whose text changed since it was filled or stored.
constexpr const char* editedProperty = "kelvaneEdited";

}  // namespace

QString TagFields::text(const QWidget* field) {
    if (const auto* line = qobject_cast<const QLineEdit*>(field)) return line->text();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(field)) return plain->toPlainText();
    return {};
}

// The mark is cleared last: setPlainText emits textChanged, and the constructor's connection would
// otherwise leave a freshly filled field marked as edited.
void TagFields::setText(QWidget* field, const QString& text) {
    if (auto* line = qobject_cast<QLineEdit*>(field)) {
        line->setText(text);
        line->setCursorPosition(0);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) {
        plain->setPlainText(text);
    }
    setModified(field, false);
}

bool TagFields::isModified(const QWidget* field) {
    if (const auto* line = qobject_cast<const QLineEdit*>(field)) return line->isModified();
    if (qobject_cast<const QPlainTextEdit*>(field)) return field->property(editedProperty).toBool();
    return false;
}

void TagFields::setModified(QWidget* field, bool modified) {
    if (auto* line = qobject_cast<QLineEdit*>(field))
        line->setModified(modified);
    else if (qobject_cast<QPlainTextEdit*>(field))
        field->setProperty(editedProperty, modified);
}

// The connections belong to the widgets, not to this object, so they keep working when the table
// is copied or moved into an editor's member.
TagFields::TagFields(QList<TagField> fields) : m_fields(std::move(fields)) {
    // A plain-text field counts every change of its text as an edit (its document's own
    // mark is cleared by any new text); filling the field clears the mark (setText).
    for (const TagField& binding : m_fields)
        if (auto* plain = qobject_cast<QPlainTextEdit*>(binding.field))
            QObject::connect(plain, &QPlainTextEdit::textChanged, plain,
                             [plain] { plain->setProperty(editedProperty, true); });
}

const TagField* TagFields::find(const QWidget* field) const {
    for (const TagField& binding : m_fields)
        if (binding.field == field) return &binding;
    return nullptr;
}

void TagFields::clear() const {
    for (const TagField& binding : m_fields) setText(binding.field, QString());
}

// Names are split and joined again here as in store, so a field shows the same form that is
// written.
QString TagFields::shown(const TagField& binding, const MDI_Media& item) const {
    const QString value = item.tag(binding.tag);
    return binding.names ? MDB_Metadata::joinNames(MDB_Metadata::splitNames(value)) : value;
}

void TagFields::fill(const MDI_Media& item) const {
    for (const TagField& binding : m_fields) setText(binding.field, shown(binding, item));
}

bool TagFields::store(const QWidget* field, MDI_Media& item) const {
    const TagField* binding = find(field);
    if (!binding) return false;
    QString value = text(field);
    if (binding->names) value = MDB_Metadata::joinNames(MDB_Metadata::splitNames(value));
    // The tags are read before the write, so that the loop below can tell by position which ones
    // setTag changed.
    QList<QString> before;
    for (const TagField& other : m_fields) before << item.tag(other.tag);
    item.setTag(value, binding->tag);
    setModified(binding->field, false);
    // Tags that changed with this one (the sort name with the name) show their values,
    // unless the user is changing them too.
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        const TagField& other = m_fields[i];
        if (other.field == field || isModified(other.field)) continue;
        if (item.tag(other.tag) != before[i]) setText(other.field, shown(other, item));
    }
    return true;
}

bool TagFields::commitPending(MDI_Media& item) const {
    bool any = false;
    // When name and sort name are both being typed and the name comes first, storing it leaves the
    // sort name's field alone as still modified; the loop then stores that text in its turn.
    for (const TagField& binding : m_fields) {
        if (!isModified(binding.field)) continue;
        store(binding.field, item);
        any = true;
    }
    return any;
}

bool TagFields::hasPending() const {
    for (const TagField& binding : m_fields)
        if (isModified(binding.field)) return true;
    return false;
}
