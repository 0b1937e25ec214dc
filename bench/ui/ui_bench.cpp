// The windows with many items, on Qt's offscreen platform: the main window from
// nothing to its first picture (the application's start-up, which should stay under a
// second), and the browsers' grid and our collection view holding 1,000 items, drawn
// and scrolled from top to bottom.
#include "AppDelegate.h"
#include "BrowserControl.h"
#include "EncoderControl.h"
#include "MainWindow.h"
#include "MovieBrowserModel.h"
#include "MovieBrowserView.h"
#include "OSX_CollectionView.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

struct Item : MovieBrowserItem {
    QString title, path;
    MDI_Media::Status status = MDI_Media::Ready;
    QString imageTitle() const override { return title; }
    QString imagePath() const override { return path; }
    quint64 imageVersion() const override { return 1; }
};

// Indexes are not checked, so callers must stay within 0 to count() - 1. itemAt hands out pointers
// into the vector, which stay valid only while nothing is added to or removed from items.
struct Items : MovieBrowserSource {
    std::vector<Item> items;
    int count() const override { return int(items.size()); }
    const MovieBrowserItem* itemAt(int i) const override { return &items[size_t(i)]; }
    std::optional<MDI_Media::Status> statusAt(int i) const override { return items[size_t(i)].status; }
    bool moveItems(const QList<int>&, int) override { return false; }
};

// 1,000 items over 50 poster files (as a season's worth of sources share few posters).
Items& thousandItems() {
    // Declared before items because the initialiser below writes into it. Statics are destroyed in
    // reverse order, so the folder and its posters outlast the items that hold their paths. Both
    // are built once, on the first call, and shared by later benchmarks.
    static QTemporaryDir dir;
    static Items items = [] {
        Items made;
        for (int i = 0; i < 50; ++i) {
            QImage poster(600, 900, QImage::Format_RGB32);
            // The hue goes up by 7 per poster and reaches 343 at i = 49, so no two posters share a
            // colour.
            poster.fill(QColor::fromHsv(i * 7 % 360, 150, 200));
            poster.save(dir.filePath(QStringLiteral("p%1.jpg").arg(i)));
        }
        const MDI_Media::Status statuses[] = {MDI_Media::Error, MDI_Media::Queued,      MDI_Media::Scanned,
                                              MDI_Media::Ready, MDI_Media::Transcoding, MDI_Media::Complete};
        for (int i = 0; i < 1000; ++i) {
            Item item;
            item.title = QStringLiteral("Episode %1").arg(i);
            // Items 0, 50, 100 and so on share p0.jpg, 20 items to a file. The status below
            // repeats every 6 items, so item 50 has the poster of item 0 but is Scanned, not
            // Error; a pair of poster and status recurs only after 150 items.
            item.path = dir.filePath(QStringLiteral("p%1.jpg").arg(i % 50));
            item.status = statuses[i % 6];
            made.items.push_back(item);
        }
        return made;
    }();
    return items;
}

// Start-up to the first picture of the main window, empty (0) or with 1,000 items in
// the encode browser (1).
void BM_MainWindowToFirstPicture(benchmark::State& state) {
    qputenv("KELVANE_CONFIG_DIR", QDir::tempPath().toUtf8() + "/kelvane-ui-bench");
    for (auto _ : state) {
        IdleEncoder encoder;
        EmptyBrowser encode, retag;
        MainWindow window;
        MovieBrowserModel model(state.range(0) ? &thousandItems() : nullptr);
        window.browser(0)->setBrowserModel(&model);
        // Declared last, so it is destroyed first, while the window, encoder and browsers it was
        // given pointers to still exist.
        AppDelegate delegate(&window, &encoder, &encode, &retag);
        delegate.awakeFromNib();
        window.show();
        // Handles the events that show() has queued, so that layout and painting are part of the
        // measured time.
        QApplication::processEvents();
        benchmark::DoNotOptimize(window.grab());
        delegate.applicationWillTerminate();
    }
}
BENCHMARK(BM_MainWindowToFirstPicture)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_BrowserGridThousandItems(benchmark::State& state) {
    // Fetched before the loop, which keeps the writing of the posters out of the timing.
    Items& items = thousandItems();
    for (auto _ : state) {
        MovieBrowserModel model(&items);
        MovieBrowserView view;
        view.setBrowserModel(&model);
        view.resize(980, 620);
        view.show();
        QApplication::processEvents();
        QScrollBar* bar = view.verticalScrollBar();
        // The maximum and the height are read again at each step, so the loop follows a range that
        // changes during scrolling. A maximum of 0 still gives one picture.
        for (int y = 0; y <= bar->maximum(); y += view.viewport()->height()) {
            bar->setValue(y);
            benchmark::DoNotOptimize(view.viewport()->grab());
        }
    }
}
BENCHMARK(BM_BrowserGridThousandItems)->Unit(benchmark::kMillisecond);

struct Posters : OSX_CollectionViewDataSource {
    QImage poster{120, 170, QImage::Format_RGB32};
    int made = 0;
    quint64 numberOfCellsInCollectionView(OSX_CollectionView*) override { return 1000; }
    OSX_CollectionViewCell* cellForIndex(OSX_CollectionView* view, quint64) override {
        auto* cell = view->dequeueReusableCellWithIdentifier(QStringLiteral("poster"));
        if (!cell) {
            cell = new OSX_CollectionViewCell(QStringLiteral("poster"));
            ++made;
        }
        // Set for new and reused cells alike, since a reused one may still show what it held
        // before.
        cell->setImage(poster);
        return cell;
    }
};

void BM_CollectionViewThousandCells(benchmark::State& state) {
    Posters posters;
    posters.poster.fill(Qt::darkCyan);
    for (auto _ : state) {
        OSX_CollectionView view;
        view.setDataSource(&posters);
        view.setCellSize(QSizeF(120, 170));
        view.resize(600, 700);
        view.show();
        view.reloadData();
        QScrollBar* bar = view.verticalScrollBar();
        // A step is half the cell height of 170, so rows are also drawn partly scrolled out.
        for (int y = 0; y <= bar->maximum(); y += 85) {
            bar->setValue(y);
            benchmark::DoNotOptimize(view.viewport()->grab());
        }
    }
    // posters outlives the iterations and made adds up over them, hence the division: 300 cells
    // over 10 iterations gives 30. A value near 1,000 would mean that cells are hardly reused.
    state.counters["cells made"] = double(posters.made) / double(state.iterations());
}
BENCHMARK(BM_CollectionViewThousandCells)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, whose constructor picks the platform plugin. A value already
    // set is kept, so the benchmarks can also run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
