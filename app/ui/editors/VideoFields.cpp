/*
 * Sets an editor's video texts and its HD-and-SD controls from the title's size and the item's
 * primary device. The one case that enables the controls returns early; the others fall through to
 * the common end that switches them off.
 */
#include "VideoFields.h"

#include "MDB_Devices.h"
#include "MDB_Utility.h"
#include "MDI_Media.h"
#include "Title.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

namespace {

// A null field is allowed: qobject_cast gives null for it and nothing is set, which lets an editor
// leave out `output`.
void setText(QWidget* field, const QString& text) {
    if (auto* label = qobject_cast<QLabel*>(field))
        label->setText(text);
    else if (auto* line = qobject_cast<QLineEdit*>(field))
        line->setText(text);
}

}  // namespace

void VideoFields::show(const Title* title, const MDI_Media& item) const {
    auto setInput = [this](const QString& text) { setText(input, text); };
    auto setOutput = [this](const QString& text) { setText(output, text); };
    if (title) {
        const QString size = title->size();
        if (MDB_Utility::isHD(size)) {
            const QString kind = MDB_Utility::is1080p(size) ? QStringLiteral("HD 1080p") : QStringLiteral("HD");
            setInput(kind);
            // A 1080p source on an HD device gives "HD 1080p" for both texts; on an SD device the
            // input stays "HD 1080p" and the output becomes "SD".
            if (MDB_Devices::isHD(item.primaryDevice())) {
                setOutput(kind);
                makeHDSD->setEnabled(true);
                makeHDSD->setChecked(item.createHDSD());
                secondaryDevice->setEnabled(item.createHDSD());
                return;
            }
        } else {
            setInput(QStringLiteral("SD"));
        }
        setOutput(QStringLiteral("SD"));
    } else {
        setInput(QStringLiteral("--"));
        setOutput(QStringLiteral("--"));
    }
    makeHDSD->setChecked(false);
    makeHDSD->setEnabled(false);
    secondaryDevice->setEnabled(false);
}
