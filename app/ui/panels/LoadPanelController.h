// The load sheet: the user names a source by its path and a title number (0 for all
// titles) and Open hands both to the delegate, which queues the source in the browser
// on show. The sheet starts empty with title "0" at every opening. A path that does not
// exist is refused in an alert over the sheet ("... does not exist."), which stays open
// with the path as typed; any other is handed on (an empty one included; the browser
// decides). A title that is not a whole number gives 0.
#pragma once

#include <QDialog>
#include <QPointer>

// The one who queues the source; every operation is optional.
class LoadPanelDelegate {
public:
    virtual ~LoadPanelDelegate() = default;
    virtual bool respondsToLoadMovie() const { return false; }
    virtual void loadMovie(const QString& path, qint64 title) { (void)path, (void)title; }
};

namespace Ui {
class LoadPanelController;
}

class QFileDialog;

class LoadPanelController : public QDialog {
    Q_OBJECT
public:
    explicit LoadPanelController(QWidget* parent = nullptr);
    ~LoadPanelController() override;

    // Not owned: the panel only refers to it.
    void setDelegate(LoadPanelDelegate* delegate) { m_delegate = delegate; }
    LoadPanelDelegate* delegate() const { return m_delegate; }

    void begin(QWidget* parent);
    void withParentWindow(QWidget* parent);
    void end();

    void openBtn();
    void cancelBtn();
    // A chooser of one file or folder over the sheet, opened without waiting.
    QFileDialog* browseBtn();

private:
    Ui::LoadPanelController* ui;
    LoadPanelDelegate* m_delegate = nullptr;
};
