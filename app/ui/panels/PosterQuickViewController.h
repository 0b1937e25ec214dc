// The poster quick view: one poster large, in a modal window of its own (not a sheet:
// the parent window of withParentWindow is not used; the constructor's parent only owns
// it). Closing the window ends it. Created once by an editor and shown again and again.
#pragma once

#include <QDialog>
#include <QImage>

namespace Ui {
class PosterQuickViewController;
}

class PosterQuickViewController : public QDialog {
    Q_OBJECT
public:
    explicit PosterQuickViewController(QWidget* parent = nullptr);
    ~PosterQuickViewController() override;

    // Shows `image` and returns when the window has been closed.
    void withParentWindow(QWidget* parent, const QImage& image);
    void end();

    Ui::PosterQuickViewController* ui;

protected:
    void closeEvent(QCloseEvent* event) override;
};
