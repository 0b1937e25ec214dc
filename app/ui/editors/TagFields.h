// One editor's binding of its text fields to the item's tags: the one table that fills
// the fields from the item and writes their edits back, so that the two directions
// cannot disagree. A field is a line edit or a plain-text edit; a field of names (cast
// and crew) shows and stores them as one comma-separated list.
//
// What the user typed and has not finished (no Tab, no Return, the focus still in the
// field) counts: `commitPending` stores every field the user changed since it was
// filled or stored, so that a Save, a Quit or another item never loses an edit that is
// still being typed. A stored edit can change other tags (a new name takes the sort name
// along, unless the user set the sort name apart: MDI_Media::setTag); the fields of
// those tags then show their new values. Main thread only.
#pragma once

#include "MDB_Metadata.h"

#include <QList>
#include <QString>

class MDI_Media;
class QWidget;

struct TagField {
    QWidget* field;
    TagName tag;
    // The field holds a list of names.
    bool names = false;
};

class TagFields {
public:
    TagFields() = default;
    explicit TagFields(QList<TagField> fields);

    const QList<TagField>& fields() const { return m_fields; }
    // The binding of `field`; none when the table does not hold it.
    const TagField* find(const QWidget* field) const;

    // Every field empty, nothing pending.
    void clear() const;
    // Every field shows its tag of `item`.
    void fill(const MDI_Media& item) const;
    // The text of `field` into its tag of `item`, and the other fields follow the tags
    // that changed with it. False when the table does not hold `field`.
    bool store(const QWidget* field, MDI_Media& item) const;
    // Stores every field that holds an edit not stored yet; true when there was one.
    bool commitPending(MDI_Media& item) const;
    // A field holds an edit not stored yet.
    bool hasPending() const;

    static QString text(const QWidget* field);
    static void setText(QWidget* field, const QString& text);
    static bool isModified(const QWidget* field);
    static void setModified(QWidget* field, bool modified);

private:
    QString shown(const TagField& binding, const MDI_Media& item) const;

    QList<TagField> m_fields;
};
