// Queue items for the editors' and the information pane's tests: a ready episode of the
// series "Alpha" (season 2, episode 5) from a Matroska file, with two titles (the main
// one 1920x1080 with English and French audio, an English text and a French bitmap
// subtitle and two chapters; the other 720x480 and combed), US ratings and an output
// path; a main window
// 704 pixels high holding the information pane; and a notification recorder.
#pragma once

#include "InformationController.h"
#include "MDI_TvShow.h"
#include "MainWindow.h"
#include "MainWindowWiring.h"
#include "MovieBrowserView.h"
#include "NotificationCenter.h"
#include "freshHome.h"

#include <MDB_Defaults.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QTest>

#include <memory>

namespace kelvane::uitest {

inline std::shared_ptr<MDI_TvShow> alphaEpisode(const QString& outFolder,
                                                const QString& series = QStringLiteral("Alpha"), int season = 2,
                                                int episode = 5) {
    auto item = std::make_shared<MDI_TvShow>();
    auto main = std::make_shared<Title>();
    main->setID(1);
    main->setDuration(QStringLiteral("00:44:10"));
    main->setSize(QStringLiteral("1920x1080"));
    main->setCodec(QStringLiteral("h264"));
    main->setIsStreaming(true);
    const QString source = QStringLiteral("/media/%1/%1.s%2e%3.mkv")
                               .arg(series)
                               .arg(season, 2, 10, QLatin1Char('0'))
                               .arg(episode, 2, 10, QLatin1Char('0'));
    main->setStream(source);
    main->setChapterMarkers({QStringLiteral("Intro"), QStringLiteral("Act 1")});
    QList<std::shared_ptr<AudioTrack>> audio;
    for (const auto& [name, code, codec] :
         {std::tuple{"English", "eng", "AC3"}, std::tuple{"Francais", "fra", "AAC"}}) {
        auto track = std::make_shared<AudioTrack>();
        track->setName(QString::fromUtf8(name));
        track->setIsoType(QStringLiteral("iso639-2"));
        track->setIsoName(QString::fromUtf8(code));
        track->setCodec(QString::fromUtf8(codec));
        track->setChannels(QStringLiteral("5.1 ch"));
        track->setOrigIndex(audio.size() + 1);
        track->setInclude(true);
        audio << track;
    }
    main->setAudioTracks(audio);
    QList<std::shared_ptr<SubtitleTrack>> subtitles;
    for (const auto& [name, code, type] :
         {std::tuple{"English", "eng", "(Text)(UTF-8)"}, std::tuple{"Francais", "fra", "(Bitmap)(VOBSUB)"}}) {
        auto track = std::make_shared<SubtitleTrack>();
        track->setName(QString::fromUtf8(name));
        track->setIsoType(QStringLiteral("iso639-2"));
        track->setIsoName(QString::fromUtf8(code));
        track->setType(QString::fromUtf8(type));
        track->setOrigIndex(subtitles.size() + 1);
        track->setInclude(true);
        subtitles << track;
    }
    main->setSubtitleTracks(subtitles);
    item->AddTitle(main);
    auto other = std::make_shared<Title>();
    other->setID(3);
    other->setDuration(QStringLiteral("00:22:00"));
    other->setSize(QStringLiteral("720x480"));
    other->setCombing(true);
    item->AddTitle(other);

    item->setInPath(source);
    item->setSeries(series);
    item->setEpisode(QString::asprintf("s%02de%02d", season, episode));
    item->setName(QStringLiteral("Pilot"));
    item->setTag(QStringLiteral("Pilot"), tag::name);
    item->setTag(series, tag::tvShow);
    item->setSeasonNum(season);
    item->setEpisodeNum(episode);
    item->setTag(QStringLiteral("2014-03-05"), tag::releaseDate);
    item->setTag(QStringLiteral("Drama"), tag::genre);
    item->setTag(QStringLiteral("A, B,C"), tag::cast);
    item->setTag(QStringLiteral("A story of two cities."), tag::longDescription);
    item->setLanguageRegion(QStringLiteral("en-US"));
    item->setRating(QStringLiteral("en-US"));
    item->setPrimaryDevice(QStringLiteral("Universal"));
    item->setSecondaryDevice(QStringLiteral("SD Rendition"));
    item->setOutPath(outFolder + QStringLiteral("/Alpha.s02e05.m4v"));
    item->setStatus(MDI_Media::Ready);
    return item;
}

// Every notification of these names, in order.
struct Recorder : QObject {
    QList<Notification> seen;
    explicit Recorder(const QStringList& names) {
        for (const QString& name : names)
            NotificationCenter::defaultCenter().addObserver(this, name, nullptr,
                                                            [this](const Notification& n) { seen << n; });
    }
    QList<Notification> named(const QString& name) const {
        QList<Notification> result;
        for (const Notification& n : seen)
            if (n.name == name) result << n;
        return result;
    }
};

// A main window 704 pixels high with the information pane at its right.
struct PaneWindow {
    std::unique_ptr<MainWindow> window = std::make_unique<MainWindow>();
    InformationController* pane = MainWindowWiring::addInformationPane(*window);
    PaneWindow() {
        window->browser(1)->hide();
        window->browser(2)->hide();
        window->resize(1200, 704);
        window->show();
        QApplication::processEvents();
    }
};

// Chooses the entry at `index` of a pop-up as a person does with the keys: Home, then
// Down as often as needed (each step is a choice the pop-up reports).
inline void choose(QComboBox* box, int index) {
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Home);
    for (int i = 0; i < index; ++i) QTest::keyClick(box, Qt::Key_Down);
    QApplication::processEvents();
}

// Clicks a check box on its box (a wide check box is not hit at its middle).
inline void clickBox(QAbstractButton* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    QApplication::processEvents();
}

// Opens the pop-up's list and clicks the entry at `index`.
inline void pickFromPopup(QComboBox* box, int index) {
    box->showPopup();
    QApplication::processEvents();
    QAbstractItemView* list = box->view();
    const QModelIndex entry = list->model()->index(index, box->modelColumn());
    list->scrollTo(entry);
    QApplication::processEvents();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(entry).center());
    QApplication::processEvents();
}

// Toggles a check cell from the keyboard: the cell becomes current, Space toggles it.
inline void toggleCell(QAbstractItemView* view, int row, int column) {
    const QModelIndex index = view->model()->index(row, column);
    view->setFocus();
    view->setCurrentIndex(index);
    QTest::keyClick(view, Qt::Key_Space);
    QApplication::processEvents();
}

}  // namespace kelvane::uitest
