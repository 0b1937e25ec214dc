// The two iTunes freeform items (mean "com.apple.iTunes") that carry a video's
// content rating and its cast and crew, between their stored texts and the tags
// of a VXMetadata.
//
// "iTunEXTC": the UTF-8 text "system|rating|score|annotation" (the first three
// fields are a rating row's code, so "mpaa|PG-13|300|" is a whole value).
// "iTunMOVI": an XML property list (version 1.0) whose root dictionary holds
// "cast", "directors", "codirectors", "producers", "screenwriters" (arrays of
// dictionaries with the one key "name") and "studio" (a string); other keys
// of a list read from a file are kept when it is rewritten.
//
// Values that do not parse are never fatal: a rating maps to row 95
// ("Unknown") keeping its text; a cast list is ignored on reading and left
// alone on writing.
#pragma once

#include "TagTable.h"
#include "VXMetadata.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::muxer {

// The items' mean and names are those the application uses.
using contract::castCrewItemName;
using contract::iTunesItemMean;
using contract::ratingItemName;

// ---- Rating ----

// The row a rating value names and its annotation (the fourth field, if any).
struct RatingReading {
    int row = ratingUnknownRow;
    std::optional<std::string> annotation;
};
RatingReading readRatingValue(std::string_view value);
// Stores the row under "Rating", the annotation under "Rating Annotation", and
// the whole value as the object's raw rating.
void applyRatingValue(VXMetadata& metadata, std::string_view value);
// The value to store for the object's "Rating" and "Rating Annotation" (row 95
// gives the raw value last read, which holds its annotation already); none when
// every rating item is to be removed.
std::optional<std::string> ratingItemValue(const VXMetadata& metadata);

// ---- Cast and crew ----

// The names joined by ", ".
std::string stringFromArray(const std::vector<std::string>& names);
// A text split at every comma followed by white space.
std::vector<std::string> namesFromString(std::string_view text);
// Stores the non-empty lists of an "iTunMOVI" value under "Cast", "Director",
// "Codirector", "Producers", "Screenwriters" and "Studio"; false, nothing
// stored, when the value is no property-list dictionary.
bool applyCastCrewValue(VXMetadata& metadata, std::string_view xml);
// The value to store: `previous` (the file's last value, or none) with the six
// keys set from the object's tags or removed. An empty text when no key is
// left (every item is to be removed); none when `previous` does not parse (the
// file's items are left alone).
std::optional<std::string> castCrewItemValue(const VXMetadata& metadata, std::optional<std::string_view> previous);

}  // namespace kelvane::muxer
