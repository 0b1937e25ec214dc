// A one-line label of plain text that never asks its window for the room its text
// takes: its least width is an ellipsis's, and a text longer than the label shows cut
// short at its end with one ("The Long Title of…"), whole in the label's tool tip
// (unless the label has a tool tip of its own). `text()` is the whole text. The
// item names, titles and paths that such a label shows come from files and the web, so
// its text is never read as rich text. Nothing here fails. Main thread only.
#pragma once

#include <QLabel>

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    // The text as it shows in the label's present width.
    QString shownText() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Where the text is drawn: inside the frame and the margin.
    QRect textRect() const;
};
