// The metadata of one video and the class-level tables it shares with the MP4 reader
// and the editors: the optional tag lists of the user defaults, the media kinds, the
// content-rating codes and the iTunes genre codes.
//
// Nothing here fails loudly: a look-up that finds nothing returns an empty optional,
// and the tables are built once per process (thread-safe).
#pragma once

#include "OrderedDictionary.h"

#include <QString>

#include <optional>

class MDB_Metadata {
public:
    // The tags that the user includes in tagging: the enabled groups of "Metadata List"
    // in the order TV, Music, Extra, Misc, each group's tags sorted.
    static OrderedDictionary<QString, bool> orderedMetadataList();
    // Sets the flag of a tag in the first group (TV, Music, Extra, Misc) that holds it.
    static void setMetadataListValue(bool value, const QString& tag);

    // Media-kind and content-rating codes of the iTunes items to their display names.
    static const OrderedDictionary<quint8, QString>& mediaTypes();
    static const OrderedDictionary<quint8, QString>& contentRatings();
    // The name of a numeric genre code of the iTunes genre item.
    static std::optional<QString> getGenreFromID(qint32 code);
};
