#include "InformationPaneBinder.h"

#include "EditorSheets.h"
#include "EncodeBrowser.h"
#include "InformationController.h"
#include "MDI_Media.h"
#include "MainWindow.h"
#include "MetadataController.h"
#include "MovieBrowserView.h"
#include "EpisodeController.h"
#include "SeasonController.h"
#include "SeriesController.h"

#include <QAbstractItemModel>
#include <QPointer>

InformationController* InformationPaneBinder::bindEncode(MainWindow& window, EncodeBrowser& browser) {
    InformationController* pane = InformationController::addToMainWindow(&window);
    QObject::connect(&browser, &EncodeBrowser::informationRefresh, pane,
                     [pane](std::shared_ptr<MDI_Media> item, int tab) { pane->refreshView(item, tab); });

    // A status change of the item on show (the cells are drawn again for it) may need
    // another page; other changes leave the page, and what is typed in it, alone.
    auto lastStatus = std::make_shared<std::pair<std::weak_ptr<MDI_Media>, int>>();
    QPointer<EncodeBrowser> encode(&browser);
    auto statusChanged = [pane, encode, lastStatus] {
        const std::shared_ptr<MDI_Media> shown = pane->currentMovie();
        if (!shown || !encode) return;
        const int status = int(shown->status());
        const bool same = lastStatus->first.lock() == shown;
        const int before = lastStatus->second;
        *lastStatus = {shown, status};
        const auto& list = encode->controller().movieList();
        if (same && before != status && list && list->contains(shown)) pane->refreshView(shown, InformationController::EncodeTab);
    };
    QObject::connect(&browser, &EncodeBrowser::informationRefresh, pane, [statusChanged] { statusChanged(); });
    if (QAbstractItemModel* model = window.browser(0)->model()) {
        QObject::connect(model, &QAbstractItemModel::dataChanged, pane, statusChanged);
        QObject::connect(model, &QAbstractItemModel::modelReset, pane, statusChanged);
        QObject::connect(model, &QAbstractItemModel::layoutChanged, pane, statusChanged);
    }

    auto* sheets = new EditorSheets(&window);
    sheets->setObjectName(QStringLiteral("editorSheets"));
    sheets->setParent(pane);
    if (MetadataController* metadata = pane->metadataController()) {
        sheets->bind(metadata->episodeController());
        sheets->bind(metadata->seasonController());
        sheets->bind(metadata->seriesController());
    }
    return pane;
}

EditorSheets* InformationPaneBinder::sheets(InformationController* pane) {
    return pane ? pane->findChild<EditorSheets*>(QStringLiteral("editorSheets"), Qt::FindDirectChildrenOnly) : nullptr;
}
