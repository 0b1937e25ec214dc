// TV series, episodes and banners from the XML TV database: a second look-up service for
// TV episodes (MDB_LookupService.h) beside MDB_TheMovieDbTV, one that no item kind is
// given. A search ("Harbour.s02e03": the series name, a dot and the episode string)
// finds the series matching the name and gives every candidate the season and episode
// numbers; a query fills a copy of the item's metadata (which
// carries "TVDb ID", "TV Season" and "TV Episode #") from the series' full record and
// its banner list. Both follow the service's threading, cancelling and hand-over.
//
// The service's answers are read with Qt's XML stream reader into a small element tree.
// An answer that is not well-formed XML, declares a document type, nests deeper than 64
// elements or holds more than 250000 gives no document (and a log line). Failures are
// not thrown: a failed search delivers an empty list, a failed query the metadata as far
// as it was filled. Series ids must be decimal digits: any other id makes no request.
#pragma once

#include "MDB_LookupService.h"
#include "MDB_WebRequest.h"

#include <vector>

class MDB_TheTvDb : public MDB_LookupService {
public:
    // One element of an answer: its name, its own text and its child elements. A
    // document is an element without a name whose one child is the root element.
    struct Element {
        QString name;
        QString ownText;
        std::vector<Element> children;

        // The elements at a path of child names, in document order ("./Data/Series").
        std::vector<const Element*> select(std::initializer_list<const char*> path) const;
        // The text of the element and all it holds.
        QString text() const;
        // The text of the first child named `name`; nothing without one.
        std::optional<QString> first(const char* name) const;
        // The texts of the nodes an XPath selects under this element, in document order:
        // an element gives its text() above, "text()" as the last step an element's own
        // text (when it has any). The XPath is a location path of steps "name", "*", "."
        // and a final "text()", joined by "/" (a child) or "//" (a descendant), which may
        // begin with either ("/" is this element itself, as for a document). Any other
        // form (predicates, attributes, axes, functions, unions) selects nothing.
        QStringList select(const QString& xpath) const;
    };
    // The texts that the XPath selects under `node`, joined with ", "; nothing when it
    // selects nothing. The separator argument is not used (the movie database's clients
    // join the same texts with ",").
    std::optional<QString> nodes(const Element& node, const QString& xpath, const QString& joinedBy) const;
    // The document of an XML answer; nothing, with the reason in `why`, when it cannot
    // be read (see above).
    static std::optional<Element> parse(const QByteArray& bytes, QString* why);

    MDB_TheTvDb() = default;
    ~MDB_TheTvDb() override { cancel(); }
    MDB_TheTvDb(const MDB_TheTvDb&) = delete;
    MDB_TheTvDb& operator=(const MDB_TheTvDb&) = delete;

    // `title` like "Harbour.s02e03"; `languageRegion` like "en-US".
    void search(const QString& title, const QString& languageRegion, MDB_LookupListener* listener);
    // The same with the title made of the series name, a dot and `episode`.
    void search(const QString& series, const QString& episode, const QString& languageRegion,
                MDB_LookupListener* listener) override;
    // Fills a copy of `metadata` whose poster and full-size backdrop lists start empty;
    // the copy is stored in movieMetadata() and handed to queryComplete.
    void query(const MDB_TvMetadata& metadata, const QString& languageRegion, MDB_LookupListener* listener);
    void query(const MDB_Metadata& metadata, const QString& languageRegion, MDB_LookupListener* listener) override;
    // This client fetches no series record on its own: answers none.
    void series(const QString& id, const QString& languageRegion, MDB_LookupListener* listener) override;
    void cancel() override { _state->cancel(); }
    MDB_Metadata& queried() override { return _movieMetadata; }
    const MDB_WebService& webService() const override { return MDB_WebService::tvDatabase; }

    // The series name of the last search.
    const QString& movieTitle() const { return _movieTitle; }
    const QString& languageRegion() const { return _languageRegion; }
    const QString& tmdbID() const { return _tmdbID; }
    MDB_TvMetadata& movieMetadata() { return _movieMetadata; }
    bool isCancelled() const override { return _state->cancelled(); }

    // The parsers of a Series, an Episode and a Banner element; `host` is the service's
    // address, where its pages and images are.
    static void seriesMetadata(MDB_TvMetadata& metadata, const Element& series, const QString& country);
    static void episodeMetadata(MDB_TvMetadata& metadata, const Element& episode, const QUrl& host);
    // Adds the banner's image to the lists when it has the type (and, unless `language`
    // is empty, the language) asked for.
    static void bannerMetadata(MDB_TvMetadata& metadata, const Element& banner, const QString& type,
                               const QString& language, const QUrl& host);

private:
    std::shared_ptr<MDB_WebLookup::CancelState> _state = std::make_shared<MDB_WebLookup::CancelState>();
    QString _movieTitle, _languageRegion, _tmdbID;
    MDB_TvMetadata _movieMetadata;
};
