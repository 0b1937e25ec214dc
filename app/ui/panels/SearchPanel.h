// The search-name panel: asked when the look-up of an item found nothing after its
// retries, or could not ask the web database. It says which (no API key and where to set
// it, the database not reachable or not answering as one, with its address, or nothing
// found), shows the item's name, season and episode and lets the user search under
// another name or skip the look-up.
#pragma once
#include <QDialog>

struct MDB_LookupFailure;

namespace Ui {
class SearchPanel;
}

class SearchPanel : public QDialog {
    Q_OBJECT
public:
    explicit SearchPanel(QWidget* parent = nullptr);
    ~SearchPanel() override;
    void setSearchName(const QString& name, qint64 season, qint64 episode);
    // Why the look-up gave nothing: the panel's title and first sentence.
    void setFailure(const MDB_LookupFailure& failure);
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
