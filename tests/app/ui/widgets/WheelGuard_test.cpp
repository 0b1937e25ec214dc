// The wheel over every window and sheet of the application as main() composes it: the
// main window, the Preferences, the device-preset editor, Genres, Load Source, the
// Episodes panel, the search-results sheet and each editor of the information pane
// (episode, season, series, retag, movie), every tab of each. A real wheel event,
// down and up, over every pop-up, spin box, date field and slider the user sees there
// without the focus changes no value shown, gives no focus and changes no stored
// setting or preset.
#include "AppDelegate.h"
#include "DevicesPanelController.h"
#include "EpisodePanel.h"
#include "FolderBookmark.h"
#include "GenresPanelController.h"
#include "InformationController.h"
#include "LoadPanelController.h"
#include "MDB_Devices.h"
#include "MainWindow.h"
#include "MainWindowWiring.h"
#include "MetadataController.h"
#include "PreferencesPanelController.h"
#include "SearchResultsPanelController.h"
#include "editorTestItems.h"
#include "freshHome.h"
#include "uiTestSupport.h"

#include <MDI_Movie.h>

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFile>
#include <QScrollBar>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <map>

using namespace kelvane::uitest;

namespace {

std::string str(const QString& text) { return text.toStdString(); }

bool isValueField(QWidget* widget) {
    return qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
           (qobject_cast<QAbstractSlider*>(widget) && !qobject_cast<QScrollBar*>(widget));
}

// What a field shows.
QString valueOf(QWidget* field) {
    if (auto* box = qobject_cast<QComboBox*>(field))
        return QString::number(box->currentIndex()) + QLatin1Char(' ') + box->currentText();
    if (auto* box = qobject_cast<QAbstractSpinBox*>(field)) return box->text();
    return QString::number(static_cast<QAbstractSlider*>(field)->value());
}

class EveryWindowTest : public FreshHome {
protected:
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<MainWindowWiring::Application> app;
    QString out;
    int fieldsTurned = 0;

    void SetUp() override {
        FreshHome::SetUp();
        out = home + "/out";
        QDir().mkpath(out);
        // A destination folder: the Preferences open without asking for one.
        MDB_Defaults::setValue("Destination Path Bookmark", FolderBookmark::create(out));
        MDB_Defaults::setValue("Hide Instructions", true);
        window = std::make_unique<MainWindow>();
        app = MainWindowWiring::compose(*window);
        window->show();
        ASSERT_TRUE(waitForExposed(window.get()));
    }
    void TearDown() override {
        app.reset();
        window.reset();
    }

    // What is stored: the settings and the user's presets.
    QString stored() const {
        QFile presets(MDB_Devices::userFilePath());
        const QByteArray bytes = presets.open(QIODevice::ReadOnly) ? presets.readAll() : QByteArray();
        return QVariant(MDB_Defaults::userValues()).toString() + QString::fromUtf8(bytes.toBase64()) +
               QString::number(MDB_Defaults::userValues().size());
    }

    // Turns the wheel over every field of `shown` the user sees, on every tab.
    void turnOverEveryField(QWidget* shown, const QString& name) {
        QApplication::processEvents();
        turnOverFields(shown, name);
        for (QTabWidget* tabs : shown->findChildren<QTabWidget*>()) {
            if (!tabs->isVisible()) continue;
            for (int tab = 0; tab < tabs->count(); ++tab) {
                tabs->setCurrentIndex(tab);
                QApplication::processEvents();
                turnOverFields(shown, name + "/" + tabs->tabText(tab));
            }
            tabs->setCurrentIndex(0);
        }
        screenshot(shown->window(), "wheel-" + QString(name).replace(' ', '-'));
    }

    void turnOverFields(QWidget* shown, const QString& name) {
        std::map<QWidget*, QString> values;
        for (QWidget* widget : shown->findChildren<QWidget*>())
            if (isValueField(widget) && widget->isVisible() && widget->isEnabled()) values[widget] = valueOf(widget);
        const QString before = stored();
        for (const auto& [field, value] : values) {
            const std::string where = str(name) + ": " + field->metaObject()->className() + " " +
                                      str(field->objectName()) + " (" + str(field->accessibleName()) + ")";
            if (field->hasFocus()) field->clearFocus();
            ++fieldsTurned;
            for (const int notches : {3, -3}) {
                turnWheel(field, notches);
                EXPECT_FALSE(field->hasFocus()) << where;
                for (const auto& [other, was] : values) EXPECT_EQ(str(valueOf(other)), str(was)) << where;
                EXPECT_EQ(str(stored()), str(before)) << where;
            }
        }
    }
};

TEST_F(EveryWindowTest, TheWheelChangesNoValueAndNoSettingWithoutTheFocus) {
    turnOverEveryField(window.get(), "main window");

    // The sheets over the main window.
    PreferencesPanelController* preferences = app->delegate->preferencesPanel();
    preferences->begin(window.get());
    turnOverEveryField(preferences, "Preferences");
    DevicesPanelController* devices = preferences->panelController();
    ASSERT_TRUE(devices);
    devices->begin(window.get());
    turnOverEveryField(devices, "device presets");
    devices->end();
    preferences->end();
    GenresPanelController* genres = app->delegate->genresPanel();
    genres->begin(window.get());
    turnOverEveryField(genres, "Genres");
    genres->end();
    LoadPanelController* load = app->delegate->loadPanel();
    load->begin(window.get());
    turnOverEveryField(load, "Load Source");
    load->end();

    EpisodePanel episodes(window.get());
    episodes.setSeriesName("Alpha");
    episodes.setStartSeason(1);
    episodes.setStartEpisode(1);
    episodes.setTitles({1, 2, 3});
    episodes.show();
    turnOverEveryField(&episodes, "Episodes");
    episodes.hide();

    // The editors, each as the information pane shows it.
    InformationController* pane = app->pane;
    const std::shared_ptr<MDI_TvShow> episode = alphaEpisode(out);
    pane->refreshView(episode, InformationController::EncodeTab);
    MetadataController* metadata = pane->metadataController();
    ASSERT_EQ(pane->visiblePage(), metadata);
    const char* editors[] = {"episode editor", "season editor", "series editor"};
    for (int segment = 0; segment < 3; ++segment) {
        metadata->onEditorSegment(segment);
        turnOverEveryField(window.get(), editors[segment]);
    }
    const std::shared_ptr<MDI_TvShow> retag = alphaEpisode(out);
    pane->refreshView(retag, InformationController::RetagTab);
    ASSERT_EQ(pane->visiblePage(), pane->tagController());
    turnOverEveryField(window.get(), "retag editor");
    auto movie = std::make_shared<MDI_Movie>();
    movie->setName("Harbour");
    movie->setTag("Harbour", tag::name);
    movie->AddTitle(episode->getTitles().first());
    movie->setOutPath(out + "/Harbour.m4v");
    movie->setStatus(MDI_Media::Ready);
    pane->refreshView(movie, InformationController::MoviesTab);
    ASSERT_EQ(pane->visiblePage(), pane->iTunesMetadataController());
    turnOverEveryField(window.get(), "movie editor");

    // The search-results sheet, which runs until it is closed.
    SearchResultsPanelController search;
    bool searched = false;
    whenModalOpens([&](QWidget* sheet) {
        turnOverEveryField(sheet, "search results");
        searched = true;
        sheet->close();
    });
    search.withParentWindow(window.get(), episode, false, nullptr);
    EXPECT_TRUE(searched);
    EXPECT_GT(fieldsTurned, 40);
}

}  // namespace
