// What unsaved work the windows hold, in one place: each window that keeps the user's
// edits away from their file until a Save (the movie editor of the movies browser, the
// tag editor of the retag browser) adds itself with the function that settles them, and
// whatever would lose them asks here (Quit, a change of browser). A new editor is
// asked about by adding itself, with nothing to change where the questions are asked.
//
// Settling is the editor's own: when it holds edits not saved yet (a field still being
// typed included) it asks "Save the changes to “<name>” into its file?" (askToSave:
// Save, Don't Save, Cancel) and saves or drops them as the user says. False keeps them
// (Cancel, or a save that failed), and what asked then does not go on. Main thread only.
#pragma once

#include <QString>

#include <functional>

class QObject;
class QWidget;

class UnsavedWork {
public:
    enum class Answer { Save, DontSave, Cancel };
    // The question about the unsaved edits of the item called `name`, over `parent`'s
    // window: Save, Don't Save (the edits go), Cancel (they stay).
    static Answer askToSave(QWidget* parent, const QString& name);

    // `owner` holds work that `settle` settles, for as long as `owner` lives. `settle`
    // returns true when nothing is left unsaved (none was, it was saved, or the user
    // let it go), false to keep it.
    static void add(QObject* owner, std::function<bool()> settle);
    // Every owner's work, in the order they were added; false at the first that keeps
    // its work (the others are not asked).
    static bool settle();
};
