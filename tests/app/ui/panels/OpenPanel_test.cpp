// The Open panel as a user drives it: a folder typed and opened is chosen as it is
// (not entered), a folder and a file picked together come in the panel's order, a
// double click or a slash typed after a folder still goes into it, ".." still goes up,
// a missing name is said and chooses nothing; its filters offer the video and disc
// kinds first and "All Files" last.
#include "OpenPanel.h"
#include "eventLoop.h"
#include "testsupport.h"
#include "uiTestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelvane::uitest;

namespace {

class OpenPanelTest : public ::testing::Test {
protected:
    QString home;
    std::unique_ptr<OpenPanel> panel;
    void SetUp() override {
        home = QDir(QString::fromStdString(kelvane::test::scratchDir())).canonicalPath();
        QDir().mkpath(home + "/Show/Season 1");
        QDir().mkpath(home + "/Movie Disc/VIDEO_TS");
        for (const QString& file : {home + "/Show/Season 1/Show e01.mkv", home + "/Extra.mkv", home + "/notes.txt"}) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        panel = std::make_unique<OpenPanel>();
        show(home);
    }
    void show(const QString& folder) {
        panel->setDirectory(folder);
        panel->resize(760, 480);
        panel->show();
        waitForEntries(folder);
    }
    // The view the panel shows (list or details).
    QAbstractItemView* view() const {
        for (const char* name : {"treeView", "listView"})
            if (auto* v = panel->findChild<QAbstractItemView*>(QLatin1String(name)); v && v->isVisible()) return v;
        return nullptr;
    }
    QLineEdit* nameField() const { return panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }
    QPushButton* openButton() const {
        return panel->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Open);
    }
    // The entries of `folder` are listed once the panel's file system model has read it.
    void waitForEntries(const QString& folder) {
        kelvane::test::waitUntil([&] {
            QAbstractItemView* v = view();
            return v && QDir(panel->directory()).canonicalPath() == folder && v->model()->rowCount(v->rootIndex()) > 0;
        });
    }
    QModelIndex entry(const QString& name) const {
        QAbstractItemView* v = view();
        for (int row = 0; row < v->model()->rowCount(v->rootIndex()); ++row) {
            const QModelIndex index = v->model()->index(row, 0, v->rootIndex());
            if (index.data().toString() == name) return index;
        }
        return {};
    }
    // Where the entry shows, once the view has laid it out.
    QPoint placeOf(const QModelIndex& index) const {
        view()->scrollTo(index);
        kelvane::test::waitUntil([&] { return !view()->visualRect(index).isEmpty(); });
        return view()->visualRect(index).center();
    }
    void click(const QString& name, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const QModelIndex index = entry(name);
        ASSERT_TRUE(index.isValid()) << name.toStdString();
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, modifiers, placeOf(index));
    }
};

TEST_F(OpenPanelTest, AFolderTypedAndOpenedIsChosenAsItIs) {
    QTest::keyClicks(nameField(), QStringLiteral("Show"));
    EXPECT_TRUE(openButton()->isEnabled());
    screenshot(panel.get(), QStringLiteral("open-panel-folder-typed"));
    QTest::mouseClick(openButton(), Qt::LeftButton);
    EXPECT_EQ(panel->result(), QDialog::Accepted);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(panel->chosenPaths(), QStringList{home + "/Show"});
}

TEST_F(OpenPanelTest, AFolderAndAFilePickedTogetherComeInThePanelsOrder) {
    click(QStringLiteral("Movie Disc"));
    click(QStringLiteral("Extra.mkv"), Qt::ControlModifier);
    EXPECT_EQ(nameField()->text(), QStringLiteral("\"Movie Disc\" \"Extra.mkv\""));
    screenshot(panel.get(), QStringLiteral("open-panel-folder-and-file"));
    QTest::mouseClick(openButton(), Qt::LeftButton);
    EXPECT_EQ(panel->result(), QDialog::Accepted);
    EXPECT_EQ(panel->chosenPaths(), (QStringList{home + "/Movie Disc", home + "/Extra.mkv"}));
}

TEST_F(OpenPanelTest, ADoubleClickGoesIntoAFolderAndDotDotGoesUp) {
    const QModelIndex show = entry(QStringLiteral("Show"));
    ASSERT_TRUE(show.isValid());
    // A double click as the system gives it: a click, then the second press.
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, placeOf(show));
    QTest::mouseDClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, placeOf(show));
    waitForEntries(home + "/Show");
    EXPECT_TRUE(panel->isVisible());
    QTest::keyClicks(nameField(), QStringLiteral(".."));
    QTest::mouseClick(openButton(), Qt::LeftButton);
    waitForEntries(home);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->chosenPaths().isEmpty());
    // A folder typed with a slash after it, as a path is typed to go somewhere, is entered
    // too, not chosen.
    for (const QString& typed : {QStringLiteral("Show/"), home + QStringLiteral("/Movie Disc/")}) {
        this->show(home);
        nameField()->clear();
        QTest::keyClicks(nameField(), typed);
        QTest::keyClick(nameField(), Qt::Key_Return);
        ASSERT_TRUE(panel->isVisible()) << typed.toStdString();
        EXPECT_TRUE(panel->chosenPaths().isEmpty()) << typed.toStdString();
        waitForEntries(QDir::cleanPath(typed.startsWith(u'/') ? typed : home + u'/' + typed));
    }
}

TEST_F(OpenPanelTest, AMissingNameIsSaidAndChoosesNothing) {
    QString said;
    whenModalOpens([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        said = box->text();
        screenshot(box, QStringLiteral("open-panel-missing-name"));
        box->accept();
    });
    QTest::keyClicks(nameField(), QStringLiteral("Gone.mkv"));
    EXPECT_FALSE(openButton()->isEnabled());
    QTest::keyClick(nameField(), Qt::Key_Return);
    kelvane::test::waitUntil([&] { return !said.isEmpty(); });
    EXPECT_TRUE(said.contains(QStringLiteral("Gone.mkv"))) << said.toStdString();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->chosenPaths().isEmpty());
}

TEST_F(OpenPanelTest, TheFiltersOfferTheBrowsersKindsFirst) {
    const QStringList sources = OpenPanel::nameFiltersFor(OpenPanel::Kinds::Sources);
    ASSERT_EQ(sources.size(), 4);
    EXPECT_TRUE(sources[0].startsWith(QStringLiteral("Videos and discs (")));
    for (const char* pattern : {"*.mkv", "*.MKV", "*.m2ts", "*.iso", "*.vob"})
        EXPECT_TRUE(sources[0].split(QRegularExpression("[ ()]")).contains(QLatin1String(pattern))) << pattern;
    EXPECT_EQ(sources.last(), QStringLiteral("All Files (*)"));
    const QStringList mpeg4 = OpenPanel::nameFiltersFor(OpenPanel::Kinds::Mpeg4Files);
    EXPECT_EQ(mpeg4,
              (QStringList{QStringLiteral("MPEG-4 files (*.m4v *.M4V *.mp4 *.MP4)"), QStringLiteral("All Files (*)")}));

    // As the panel shows them: by their names, the first chosen; folders show whatever
    // the filter, files only of its kinds.
    auto* kinds = panel->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(kinds, nullptr);
    QStringList shown;
    for (int i = 0; i < kinds->count(); ++i) shown << kinds->itemText(i);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Videos and discs"), QStringLiteral("Video files"),
                                  QStringLiteral("Disc images"), QStringLiteral("All Files")}));
    EXPECT_EQ(panel->selectedNameFilter(), QStringLiteral("Videos and discs"));
    kelvane::test::waitUntil([&] { return entry(QStringLiteral("Extra.mkv")).isValid(); });
    EXPECT_TRUE(entry(QStringLiteral("Show")).isValid());
    EXPECT_TRUE(entry(QStringLiteral("Movie Disc")).isValid());
    EXPECT_FALSE(entry(QStringLiteral("notes.txt")).isValid());
    screenshot(panel.get(), QStringLiteral("open-panel"));
}

}  // namespace
