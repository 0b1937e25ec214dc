// The video line and the HD-and-SD controls of the episode and movie editors: what the
// source is ("SD", "HD", "HD 1080p"; "--" without a title), what the output will be,
// and whether an SD rendition can be made beside the HD one (only from an HD source to
// an HD device). Only the controls change; the item's choice of an SD rendition keeps
// its value when the controls cannot offer it.
#pragma once

class MDI_Media;
class QAbstractButton;
class QString;
class QWidget;
class Title;

struct VideoFields {
    // Labels or read-only line edits.
    QWidget* input = nullptr;
    // The planned output; the movie editor has none.
    QWidget* output = nullptr;
    QAbstractButton* makeHDSD = nullptr;
    QWidget* secondaryDevice = nullptr;

    // The controls for `title` (none: the item has no title) of `item`.
    void show(const Title* title, const MDI_Media& item) const;
};
