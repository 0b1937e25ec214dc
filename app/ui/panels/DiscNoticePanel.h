// The notices for disc sources: the Blu-ray notice (the transcoder cannot read Blu-ray
// discs: rip them with MakeMKV first) and the DVD notice (libdvdcss is missing, so
// encrypted DVDs cannot be read). Each has a "do not show again" box that writes its
// setting ("Hide Bluray Instructions", "Hide DVD Instructions") at once. The download
// pages are settings ("MakeMKV URL", "libdvdcss URL") with Linux defaults.
#pragma once
#include <QDialog>

namespace Ui {
class DiscNoticePanel;
}

class DiscNoticePanel : public QDialog {
    Q_OBJECT
public:
    enum class Kind { Dvd, Bluray };
    explicit DiscNoticePanel(Kind kind, QWidget* parent = nullptr);
    ~DiscNoticePanel() override;
    // Shows the notice modally; the box starts from the setting.
    void run();
    static QString settingKey(Kind kind);
    static QString makeMkvUrl();
    static QString dvdcssUrl();
    Ui::DiscNoticePanel* ui;

private:
    Kind m_kind;
};
