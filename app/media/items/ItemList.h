// The process-wide lists of media items: EncodeList (the encode queue: encode browser
// and transcode driver), TagList (the retag queue) and MoviesList (a third list that
// only the application's teardown touches). Each class keeps one list for the whole
// process; `instance` makes it on first use, `setInstance` replaces it by a new empty
// list (holders of the old list keep theirs), `releaseInstance` does nothing, as the
// lists live until the application quits.
//
// The lists are changed on the main thread; handing out and replacing a list is safe
// from any thread.
#pragma once

#include "MDI_Media.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>

#include <memory>

using MediaItemList = QList<std::shared_ptr<MDI_Media>>;

template <class Which>
class ItemList {
public:
    static std::shared_ptr<MediaItemList> instance() {
        QMutexLocker locker(&mutex());
        if (!list()) list() = std::make_shared<MediaItemList>();
        return list();
    }
    static void setInstance() {
        QMutexLocker locker(&mutex());
        list() = std::make_shared<MediaItemList>();
    }
    static void releaseInstance() {}

private:
    static QMutex& mutex() {
        static QMutex m;
        return m;
    }
    static std::shared_ptr<MediaItemList>& list() {
        static std::shared_ptr<MediaItemList> l;
        return l;
    }
};

class EncodeList : public ItemList<EncodeList> {};
class TagList : public ItemList<TagList> {};
class MoviesList : public ItemList<MoviesList> {};
