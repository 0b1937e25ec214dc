// The search-name panel: asked when the look-up of an item found nothing after its
// retries. It shows the item's name, season and episode and lets the user search under
// another name or skip the look-up.
#pragma once
#include <QDialog>

namespace Ui {
class SearchPanel;
}

class SearchPanel : public QDialog {
    Q_OBJECT
public:
    explicit SearchPanel(QWidget* parent = nullptr);
    ~SearchPanel() override;
    void setSearchName(const QString& name, qint64 season, qint64 episode);
    void setSkipSearch(bool skip) { m_skip = skip; }
    // Shows the panel modally.
    void run();
    bool skipSearch() const { return m_skip; }
    QString newName() const;
    QString currentName() const;
    Ui::SearchPanel* ui;

private:
    bool m_skip = false;
};
