/*
 * Turns XML answers into metadata in three stages: document() loads and parses an answer into an
 * Element tree, select() and first() pick nodes out of it, and the static parsers copy their texts
 * into tags. A search makes one request and builds a candidate per Series element. A query makes
 * two, the full record and the banner list, and either may fail without stopping the other. Within
 * a query the order matters: the series comes before the episode, which adds to the cast, and both
 * come before the banners. The work handed to startSearch and startQuery captures copies and no
 * object pointer, so the members set beforehand are not read by it.
 */
#include "MDB_TheTvDb.h"

#include "MDB_Certifications.h"
#include "MDB_Common.h"
#include "MDB_Log.h"
#include "MDB_EpisodeString.h"
#include "MDB_Utility.h"
#include "MDB_WebLookup.h"
#include "MDB_WebPool.h"

#include <QSet>
#include <QXmlStreamReader>

#include <algorithm>

using namespace MDB_WebLookup;

namespace {

// Both limits bound what an answer can cost. text() and withDescendants() recurse once per level,
// so the depth bounds their stack use; the element count bounds the memory of the tree.
constexpr int maxDepth = 64;
constexpr int maxElements = 250000;

// The pieces of a list text "|A|B|" between its bars; the empty ends go when there are
// two pieces or more, a text without a bar stays one piece.
QStringList barList(const QString& text) {
    // For "|A|B|" the split gives four pieces, "", "A", "B" and "", and cutting both ends leaves A
    // and B. A lone "|" gives two empty pieces and so an empty list.
    QStringList pieces = text.split(QLatin1Char('|'));
    if (pieces.size() >= 2) {
        pieces.removeFirst();
        pieces.removeLast();
    }
    return pieces;
}

// `path` on the service's host, taken as it stands: it cannot change the host or add a query.
QUrl onHost(const QUrl& host, const QString& path) {
    // Starting from a copy of the host address keeps its scheme, port and base path. With a base
    // path "/db/" and the path "/banners/a.jpg" the slash at the end is dropped first, which gives
    // "/db/banners/a.jpg" without a doubled slash. DecodedMode takes a "?" or "%" in the path as a
    // plain character and encodes it.
    QUrl url = host;
    QString basePath = url.path();
    while (basePath.endsWith(QLatin1Char('/'))) basePath.chop(1);
    url.setPath(basePath + path, QUrl::DecodedMode);
    url.setQuery(QString());
    return url;
}

// The text of the first child named `name`, when there is one, stored under each of the tags.
void setFirst(MDB_Metadata& metadata, const MDB_TheTvDb::Element& element, const char* name,
              std::initializer_list<TagName> tags) {
    // A missing child leaves the tags with the values they had, while a child that is there but
    // empty overwrites them with an empty text.
    if (const auto text = element.first(name))
        for (const TagName name : tags) metadata.setTag(*text, name);
}

// The metadata hands out and takes whole lists, so adding one address means reading the list,
// extending the copy and setting it again.
QList<QUrl> appended(QList<QUrl> list, const QUrl& url) {
    list.append(url);
    return list;
}

QUrl bannerUrl(const QUrl& host, const QString& path) { return onHost(host, QStringLiteral("/banners/") + path); }

// The document of an XML request; nothing when the request fails or the answer cannot be read.
std::optional<MDB_TheTvDb::Element> document(Session& session, const QString& path, const Query& query = {}) {
    // A failed load is told apart from an unreadable answer: only the second is reported here,
    // with the reason that parse() gave.
    const std::optional<QByteArray> bytes = session.load(path, query);
    if (!bytes) return std::nullopt;
    QString why;
    std::optional<MDB_TheTvDb::Element> root = MDB_TheTvDb::parse(*bytes, &why);
    if (!root) session.reportUnreadable(path, why);
    return root;
}

}  // namespace

// Walks the tree one level per name: the elements matched so far are replaced by those of their
// children that bear the next name. An empty path gives the element itself. The pointers lead into
// this tree, so they hold only as long as it lives unchanged.
std::vector<const MDB_TheTvDb::Element*> MDB_TheTvDb::Element::select(std::initializer_list<const char*> path) const {
    std::vector<const Element*> level{this};
    for (const char* name : path) {
        std::vector<const Element*> next;
        for (const Element* element : level)
            for (const Element& child : element->children)
                if (child.name == QLatin1String(name)) next.push_back(&child);
        level = std::move(next);
    }
    return level;
}

QString MDB_TheTvDb::Element::text() const {
    QString all = ownText;
    for (const Element& child : children) all += child.text();
    return all;
}

std::optional<QString> MDB_TheTvDb::Element::first(const char* name) const {
    for (const Element& child : children)
        if (child.name == QLatin1String(name)) return child.text();
    return std::nullopt;
}

namespace {

// A step of a location path: its test, and whether it looks among all descendants of
// the context (after "//") rather than among its children.
struct Step {
    // Holds a name, "*", "." or "text()"; parseXPath() lets nothing else through.
    QString test;
    bool descendants = false;
};

// The dot counts as a name character, so the step "." passes the name test in parseXPath(), which
// then has to refuse ".." by itself. Brackets, "@", "|" and blanks are not in the set, and that is
// how predicates, attributes and unions are turned away.
bool isNameCharacter(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('.') ||
           c == QLatin1Char(':');
}

// The steps of an XPath of the supported form; nothing for any other.
std::optional<std::vector<Step>> parseXPath(const QString& xpath) {
    std::vector<Step> steps;
    qsizetype i = 0;
    bool descendants = false;
    // A leading "//" makes the first step look among descendants, while a leading "/" changes
    // nothing, because the start is the element itself either way. "/Data/Series" and
    // "Data/Series" therefore give the same steps.
    if (xpath.startsWith(QLatin1String("//"))) {
        descendants = true;
        i = 2;
    } else if (xpath.startsWith(QLatin1Char('/'))) {
        i = 1;
        if (i == xpath.size()) return steps;  // "/": the element itself
    }
    while (true) {
        const qsizetype start = i;
        while (i < xpath.size() && xpath.at(i) != QLatin1Char('/')) i++;
        // The test is empty for an empty path, for "//" alone and for three slashes in a row, and
        // an empty test is refused like any unsupported one.
        const QString test = xpath.mid(start, i - start);
        const bool name = !test.isEmpty() && std::all_of(test.cbegin(), test.cend(), isNameCharacter) &&
                          test != QLatin1String("..") && !test.startsWith(QLatin1Char('-'));
        if (!(name || test == QLatin1String("*") || test == QLatin1String("text()"))) return std::nullopt;
        steps.push_back({test, descendants});
        if (i == xpath.size()) break;
        // The separator found after this step decides how the next one looks: "Data//Banner" gives
        // Data among the children, then Banner among the descendants.
        descendants = xpath.mid(i, 2) == QLatin1String("//");
        i += descendants ? 2 : 1;
        if (i == xpath.size()) return std::nullopt;  // a trailing "/"
    }
    // text() only as the last step
    for (std::size_t s = 0; s + 1 < steps.size(); s++)
        if (steps[s].test == QLatin1String("text()")) return std::nullopt;
    return steps;
}

// Puts an element before everything it holds and includes the starting element, so that a
// following child step also reaches its direct children.
void withDescendants(const MDB_TheTvDb::Element* element, std::vector<const MDB_TheTvDb::Element*>& out) {
    out.push_back(element);
    for (const MDB_TheTvDb::Element& child : element->children) withDescendants(&child, out);
}

}  // namespace

// Keeps a set of context nodes and replaces it at each step. A descendant step first widens the
// context to the nodes and all below them, then matches children just as a plain step does; hence
// "//Banner" finds Banner elements at any depth but not the starting element. An unsupported path
// and one without a match both give an empty list.
QStringList MDB_TheTvDb::Element::select(const QString& xpath) const {
    const std::optional<std::vector<Step>> steps = parseXPath(xpath);
    if (!steps) return {};
    std::vector<const Element*> context{this};
    for (const Step& step : *steps) {
        std::vector<const Element*> from;
        if (step.descendants) {
            // Context nodes nested in other context nodes would be walked twice.
            QSet<const Element*> seen;
            for (const Element* element : context) {
                std::vector<const Element*> all;
                withDescendants(element, all);
                for (const Element* e : all)
                    if (!seen.contains(e)) {
                        seen.insert(e);
                        from.push_back(e);
                    }
            }
        } else {
            from = context;
        }
        // Ends the walk here, which is right because parseXPath() admits text() as the last step
        // alone. Elements without text of their own add no entry.
        if (step.test == QLatin1String("text()")) {
            QStringList texts;
            for (const Element* e : from)
                if (!e->ownText.isEmpty()) texts.append(e->ownText);
            return texts;
        }
        std::vector<const Element*> next;
        QSet<const Element*> taken;
        auto take = [&](const Element* e) {
            if (!taken.contains(e)) {
                taken.insert(e);
                next.push_back(e);
            }
        };
        for (const Element* e : from) {
            // This step keeps the nodes themselves instead of going down to their children, so
            // "./Data" equals "Data", and "//." gives the element and all below it.
            if (step.test == QLatin1String(".")) {
                take(e);
                continue;
            }
            for (const Element& child : e->children)
                if (step.test == QLatin1String("*") || child.name == step.test) take(&child);
        }
        context = std::move(next);
    }
    QStringList texts;
    for (const Element* e : context) texts.append(e->text());
    return texts;
}

std::optional<QString> MDB_TheTvDb::nodes(const Element& node, const QString& xpath,
                                          const QString& /*joinedBy*/) const {
    const QStringList texts = node.select(xpath);
    // Nothing means that no node was selected. A selected element without text still counts as one
    // entry, so the result can also be an empty text.
    if (texts.isEmpty()) return std::nullopt;
    return texts.join(QStringLiteral(", "));
}

std::optional<MDB_TheTvDb::Element> MDB_TheTvDb::parse(const QByteArray& bytes, QString* why) {
    QString ignored;
    QString& reason = why ? *why : ignored;
    // A nameless holder above the real root element. It lets the root be added like any other
    // child and is why paths begin with the root's name, as in Data, Series.
    Element root;
    // Only the innermost open element gets children, so the pointers to the open ones stay valid.
    std::vector<Element*> open{&root};
    int elements = 0;
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        // Entities are declared in a document type declaration, so stopping at it means that none
        // defined by the answer is ever expanded.
        case QXmlStreamReader::DTD: reason = QStringLiteral("a document type declaration"); return std::nullopt;
        case QXmlStreamReader::StartElement:
            // The holder is counted in the open elements, so their number here equals the depth of
            // the element about to start: one at depth 64 passes, one at depth 65 is refused.
            if (int(open.size()) > maxDepth) {
                reason = QStringLiteral("elements nested deeper than %1").arg(maxDepth);
                return std::nullopt;
            }
            if (++elements > maxElements) {
                reason = QStringLiteral("more than %1 elements").arg(maxElements);
                return std::nullopt;
            }
            open.back()->children.push_back(Element{reader.name().toString(), QString(), {}});
            open.push_back(&open.back()->children.back());
            break;
        case QXmlStreamReader::EndElement: open.pop_back(); break;
        case QXmlStreamReader::Characters:
            // Text is added up because child elements or comments can split it into several
            // pieces. White space between elements is dropped, which leaves the text of a purely
            // structural element empty.
            if (!reader.isWhitespace()) open.back()->ownText += reader.text();
            break;
        default: break;
        }
    }
    // The loop also ends on an error, and an answer that is cut off counts as one. Checking here
    // keeps a partly built tree from being returned as a document.
    if (reader.hasError()) {
        reason = reader.errorString();
        return std::nullopt;
    }
    if (root.children.empty()) {
        reason = QStringLiteral("no element");
        return std::nullopt;
    }
    return root;
}

void MDB_TheTvDb::search(const QString& title, const QString& languageRegion, MDB_LookupListener* controller) {
    // The last dot divides the title, so that a name may hold dots itself: "Mr. Harbour.s02e03"
    // gives "Mr. Harbour" and "s02e03". Without a dot the whole title is the name and the episode
    // stays empty.
    const qsizetype dot = title.lastIndexOf(QLatin1Char('.'));
    const QString series = dot < 0 ? title : title.left(dot);
    const QString episode = dot < 0 ? QString() : title.mid(dot + 1);
    _movieTitle = series;
    _languageRegion = languageRegion;
    startSearch(
        _state, controller,
        [series, episode, languageRegion](Session& session, Results& results) {
            const auto answer = document(session, QStringLiteral("/api/GetSeries.php"),
                                         {{QStringLiteral("seriesname"), series},
                                          {QStringLiteral("language"), MDB_Utility::languageCode(languageRegion)}});
            if (!answer) return;
            // The numbers come from the text searched for and not from the answer, so they are
            // worked out once and every candidate gets the same pair.
            const auto [season, number] = MDB_EpisodeString::seasonAndEpisode(episode);
            const QString country = MDB_Utility::countryCode(languageRegion);
            for (const Element* element : answer->select({"Data", "Series"})) {
                auto candidate = std::make_shared<MDB_TvMetadata>();
                seriesMetadata(*candidate, *element, country);
                candidate->setTag(season, tag::tvSeason);
                candidate->setTag(number, tag::tvEpisode);
                results.push_back(std::move(candidate));
            }
        },
        webService());
}

// The dot is added even when the episode is empty. "Mr. Harbour" then becomes "Mr. Harbour.",
// whose last dot is the added one, and the name is not cut after "Mr".
void MDB_TheTvDb::search(const QString& series, const QString& episode, const QString& languageRegion,
                         MDB_LookupListener* listener) {
    // The episode string has no dot: the last one in the title ends the series name.
    search(series + QLatin1Char('.') + episode, languageRegion, listener);
}

void MDB_TheTvDb::query(const MDB_Metadata& metadata, const QString& languageRegion, MDB_LookupListener* listener) {
    // An item that is TV metadata already goes on as it is, with the fields of that kind. For any
    // other kind only the common part can be carried over. The local object may end with this
    // call, since the other overload copies it at once.
    if (const auto* tv = dynamic_cast<const MDB_TvMetadata*>(&metadata)) return query(*tv, languageRegion, listener);
    // All it holds, as the service's kind.
    MDB_TvMetadata tv;
    static_cast<MDB_Metadata&>(tv) = metadata;
    query(tv, languageRegion, listener);
}

void MDB_TheTvDb::query(const MDB_TvMetadata& metadata, const QString& languageRegion, MDB_LookupListener* controller) {
    _languageRegion = languageRegion;
    // In spite of its name the member holds the "TVDb ID" tag here.
    _tmdbID = tagText(metadata, tag::tvdbID);
    // The look-up fills its own copy; the caller's object is not touched off the main thread.
    MDB_TvMetadata item = metadata;
    // The lists must start empty: the look-up later counts the posters to decide whether English
    // ones are needed, and posters from an earlier query would be counted too.
    item.setArtworkFullsizeURLs({});
    item.setArtworkThumbURLs({});
    item.setBackdropFullsizeURLs({});
    startQuery<MDB_TvMetadata>(
        _state, item, _movieMetadata, controller,
        [languageRegion, id = _tmdbID](Session& session, MDB_TvMetadata& m) {
            // An item without an id is an ordinary case and passes silently. An id of another form
            // is logged, cut to 40 characters, and the metadata is delivered without a request.
            if (!id.isEmpty() && !isRecordId(id))
                qCWarning(lcMetadata).noquote() << "The TVDb ID" << id.left(40) << "is not a series id: no look-up.";
            if (isRecordId(id)) {
                const QString language = MDB_Utility::languageCode(languageRegion);
                const QString country = MDB_Utility::countryCode(languageRegion);
                // Both values are filled in by a single arg call, so a percent sequence in the
                // encoded key is not taken for the second place marker. Below, arg is applied to
                // the added literal alone for the same reason.
                const QString seriesPath =
                    QStringLiteral("/api/%1/series/%2").arg(MDB_Common::urlEncode(session.key()), id);
                if (const auto full = document(
                        session, seriesPath + QStringLiteral("/all/%1.xml").arg(MDB_Common::urlEncode(language)))) {
                    // The series is taken over only when the record holds exactly one; with none
                    // or several its tags stay as they were, and the episodes are still looked
                    // through.
                    if (const auto series = full->select({"Data", "Series"}); series.size() == 1)
                        seriesMetadata(m, *series.front(), country);
                    for (const Element* episode : full->select({"Data", "Episode"})) {
                        // An episode must have one season and one episode number, and both are
                        // compared as text, so "2" does not match "02". The first match ends the
                        // search.
                        const auto season = episode->select({"SeasonNumber"});
                        const auto number = episode->select({"EpisodeNumber"});
                        if (season.size() == 1 && number.size() == 1 &&
                            season.front()->text() == tagText(m, tag::tvSeason) &&
                            number.front()->text() == tagText(m, tag::tvEpisode)) {
                            episodeMetadata(m, *episode, session.base());
                            break;
                        }
                    }
                }
                if (const auto list = document(session, seriesPath + QStringLiteral("/banners.xml"))) {
                    const auto banners = list->select({"Banners", "Banner"});
                    // Each pass goes through the whole banner list for one type, so the order of
                    // the passes is the order of the artwork: season images first, then posters.
                    // Backdrops are asked for with an empty language and so are taken in any.
                    const auto pass = [&](const char* type, const QString& bannerLanguage) {
                        for (const Element* banner : banners)
                            bannerMetadata(m, *banner, QLatin1String(type), bannerLanguage, session.base());
                    };
                    pass("fanart", QString());
                    pass("season", language);
                    pass("poster", language);
                    // Too few in the user's language: the English ones follow.
                    if (m.artworkFullsizeURLs().size() < 2) {
                        pass("season", QStringLiteral("en"));
                        pass("poster", QStringLiteral("en"));
                    }
                }
                // The episode's picture goes in after the count above, so it does not stand in for
                // a missing poster, and it ends up last in both lists.
                if (!m.artworkEpisodeURL().isEmpty()) {
                    m.setArtworkThumbURLs(appended(m.artworkThumbURLs(), m.artworkEpisodeURL()));
                    m.setArtworkFullsizeURLs(appended(m.artworkFullsizeURLs(), m.artworkEpisodeURL()));
                }
            }
        },
        webService());
}

// Serves search candidates and queries alike. The id stored here is what a later query for a
// chosen candidate needs. Children that are missing leave their tags alone, except for the IMDb
// address, which is cleared.
void MDB_TheTvDb::seriesMetadata(MDB_TvMetadata& m, const Element& series, const QString& country) {
    m.setMediaType(QStringLiteral("TV Show"));
    m.setContentRatingType(QStringLiteral("None"));
    setFirst(m, series, "SeriesName", {tag::tvShow, tag::sortName});
    setFirst(m, series, "Network", {tag::tvNetwork});
    setFirst(m, series, "Overview", {tag::seriesDescription});
    setFirst(m, series, "seriesid", {tag::tvdbID});
    if (const auto rating = series.first("ContentRating")) {
        // The service rates by the US tables. Where the user's country has no table the
        // US rating stays: another country's first rating would say something else.
        auto code = MDB_Certifications::ratingTranslate(*rating, QStringLiteral("US"), country, true);
        // When the US table does not know the rating either, the rating tag keeps its value.
        if (!code) code = MDB_Certifications::ratingCode(*rating, QStringLiteral("US"));
        if (code) m.setTag(*code, tag::rating);
    }
    if (const auto actors = series.first("Actors"); actors && actors->contains(QLatin1Char('|')))
        m.setTag(MDB_Metadata::joinNames(barList(*actors)), tag::cast);
    if (const auto genre = series.first("Genre"); genre && genre->contains(QLatin1Char('|')))
        m.setTag(barList(*genre).join(QStringLiteral(", ")), tag::genre);
    if (const auto imdb = series.first("IMDB_ID"))
        setImdb(m, *imdb);
    else
        m.setImdb(QUrl());
}

void MDB_TheTvDb::episodeMetadata(MDB_TvMetadata& m, const Element& episode, const QUrl& host) {
    if (const auto id = episode.first("id")) {
        m.setTag(*id, tag::tvdbEID);
        const auto series = episode.first("seriesid"), season = episode.first("seasonid");
        if (series && season) {
            // StrictMode expects a query that is encoded already, which is why each id is encoded
            // before it goes in.
            QUrl page = onHost(host, QStringLiteral("/"));
            page.setQuery(
                QStringLiteral("tab=episode&seriesid=%1&seasonid=%2&id=%3")
                    .arg(MDB_Common::urlEncode(*series), MDB_Common::urlEncode(*season), MDB_Common::urlEncode(*id)),
                QUrl::StrictMode);
            m.setTmdb(page);
        }
    }
    // Replaces the address the series parser left; an episode without this child keeps that one.
    if (const auto imdb = episode.first("IMDB_ID")) m.setImdb(imdbPage(*imdb));
    setFirst(m, episode, "EpisodeName", {tag::name});
    // A single name may come without bars, and barList() then gives it back as one piece. The
    // series' actors differ: without a bar they are skipped.
    if (const auto director = episode.first("Director"))
        m.setTag(MDB_Metadata::joinNames(barList(*director)), tag::director);
    if (const auto writer = episode.first("Writer"))
        m.setTag(MDB_Metadata::joinNames(barList(*writer)), tag::screenwriters);
    if (const auto guests = episode.first("GuestStars")) {
        // The series' actors are in the tag by now and the guests follow them: "|A|B|" and then
        // "|C|" give A, B and C. Run in the other order, the series would overwrite the guests.
        const QStringList cast = MDB_Metadata::splitNames(tagText(m, tag::cast)) + barList(*guests);
        m.setTag(MDB_Metadata::joinNames(cast), tag::cast);
    }
    setFirst(m, episode, "Overview", {tag::description, tag::longDescription});
    setFirst(m, episode, "FirstAired", {tag::releaseDate});
    if (const auto file = episode.first("filename")) m.setArtworkEpisodeURL(bannerUrl(host, *file));
}

void MDB_TheTvDb::bannerMetadata(MDB_TvMetadata& m, const Element& banner, const QString& type, const QString& language,
                                 const QUrl& host) {
    // All types are selected, not just the first, because a banner with several of them is turned
    // down further on.
    const auto types = banner.select({"BannerType"});
    if (types.empty() || types.front()->text() != type) return;
    // A banner that names no language passes whatever language is asked for.
    if (const auto bannerLanguage = banner.first("Language");
        !language.isEmpty() && bannerLanguage && *bannerLanguage != language)
        return;
    const auto path = banner.first("BannerPath");
    if (!path || types.size() != 1) return;
    const QUrl url = bannerUrl(host, *path);
    // A season image must also be of the item's season. One without a Season child compares as
    // unequal and is left out.
    if (type == QLatin1String("fanart")) {
        m.setBackdropFullsizeURLs(appended(m.backdropFullsizeURLs(), url));
    } else if (type == QLatin1String("poster") ||
               (type == QLatin1String("season") && banner.first("Season") == tagText(m, tag::tvSeason))) {
        // The same address goes into both lists, so that an index means the same picture in each.
        m.setArtworkFullsizeURLs(appended(m.artworkFullsizeURLs(), url));
        m.setArtworkThumbURLs(appended(m.artworkThumbURLs(), url));
    }
}

void MDB_TheTvDb::series(const QString&, const QString&, MDB_LookupListener* listener) {
    // Answered on the main thread as every look-up is, and never after cancel.
    start(_state,
          [listener](Session&) -> std::function<void()> { return [listener] { listener->seriesComplete({}); }; });
}
