// Rating and cast-and-crew item values; see ratingCastItems.h.
#include "ratingCastItems.h"

#include "plistUtil.h"
#include "regexText.h"

namespace kelvane::muxer {

namespace {

// The names of an array of {"name": ...} dictionaries; entries of another form are skipped.
std::vector<std::string> namesOf(plist_t array) {
    std::vector<std::string> names;
    // A key that is missing from the property list arrives here as null and gives an empty list,
    // which applyCastCrewValue then treats as nothing to store.
    if (!array || plist_get_node_type(array) != PLIST_ARRAY) return names;
    for (uint32_t i = 0; i < plist_array_get_size(array); ++i) {
        plist_t entry = plist_array_get_item(array, i);
        if (entry && plist_get_node_type(entry) == PLIST_DICT)
            if (plist_t name = plist_dict_get_item(entry, "name"); name && plist_get_node_type(name) == PLIST_STRING)
                names.push_back(plistString(name));
    }
    return names;
}

}  // namespace

// Splits at each bar and compares the first three fields with the table. "mpaa|PG-13|300|" gives
// four pieces, the last one empty, so the annotation is present but empty.
RatingReading readRatingValue(std::string_view value) {
    RatingReading reading;
    const auto pieces = componentsSeparatedByRegex(value, "\\|");
    // With fewer than three fields no code can be built, so the row stays at ratingUnknownRow and
    // no annotation is given.
    if (pieces.size() < 3) return reading;
    // The closing bar is added here, so "mpaa|PG-13|300" without one names the same row as the
    // value that has it.
    const std::string code = pieces[0] + "|" + pieces[1] + "|" + pieces[2] + "|";
    for (int i = 0; i < ratingRowCount; ++i)
        if (code == rating_strings[i].code) reading.row = i;  // the last of equal codes
    if (pieces.size() > 3) reading.annotation = pieces[3];
    return reading;
}

void applyRatingValue(VXMetadata& metadata, std::string_view value) {
    const RatingReading reading = readRatingValue(value);
    // The row must go in as an int64_t: ratingItemValue looks for that type and takes a tag of
    // another type for no rating.
    metadata.setTag(static_cast<int64_t>(reading.row), contract::tag::rating.text());
    if (reading.annotation) metadata.setTag(*reading.annotation, contract::tag::ratingAnnotation.text());
    metadata.rating = std::string(value);
}

std::optional<std::string> ratingItemValue(const VXMetadata& metadata) {
    const auto found = metadata.tagsDict().find(contract::tag::rating.text());
    if (found == metadata.tagsDict().end()) return std::nullopt;
    const auto* row = std::get_if<int64_t>(&found->second);
    // The range check also guards the index into rating_strings below, since the tag may hold a
    // number that names no row.
    if (!row || *row < 0 || *row >= ratingRowCount) return std::nullopt;
    // An unknown rating is written back as it was read, annotation and all;
    // appending the annotation again would grow it on every rewrite.
    if (*row == ratingUnknownRow) return metadata.rating;
    std::string text = rating_strings[*row].code;
    const auto annotation = metadata.textForKey(contract::tag::ratingAnnotation.text());
    // The code already ends with a bar, so the annotation follows it directly: "mpaa|PG-13|300|"
    // and "violence" give "mpaa|PG-13|300|violence".
    if (annotation && !annotation->empty() && !text.empty()) text += *annotation;
    return text;
}

std::string stringFromArray(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
        if (!out.empty()) out += ", ";
        out += name;
    }
    return out;
}

// The inverse of stringFromArray for names without a comma and white space inside. "A,B" stays one
// name because white space must follow the comma.
std::vector<std::string> namesFromString(std::string_view text) { return componentsSeparatedByRegex(text, ",\\s+"); }

bool applyCastCrewValue(VXMetadata& metadata, std::string_view xml) {
    const Plist root = parsePlistDictionary(xml);
    if (!root) return false;
    for (const contract::CreditKey& key : contract::creditKeys) {
        plist_t value = plist_dict_get_item(root.get(), key.plistKey);
        const std::string text = key.isList ? stringFromArray(namesOf(value)) : plistString(value);
        // A missing or empty credit leaves a tag that the object already has as it was.
        if (!text.empty()) metadata.setTag(text, key.tag.text());
    }
    return true;
}

std::optional<std::string> castCrewItemValue(const VXMetadata& metadata, std::optional<std::string_view> previous) {
    Plist root;
    if (previous) {
        root = parsePlistDictionary(*previous);
        // Given up before anything is changed, so the caller can tell this case from the empty
        // text that asks for removal.
        if (!root) return std::nullopt;
    } else {
        root.reset(plist_new_dict());
    }
    for (const contract::CreditKey& key : contract::creditKeys) {
        if (const auto text = metadata.textForKey(key.tag.text())) {
            if (!key.isList) {
                // The dictionary takes ownership of the node and replaces a value already under
                // the key, so nothing is freed here.
                plist_dict_set_item(root.get(), key.plistKey, plist_new_string(text->c_str()));
                continue;
            }
            plist_t array = plist_new_array();
            for (const std::string& name : namesFromString(*text)) {
                plist_t entry = plist_new_dict();
                plist_dict_set_item(entry, "name", plist_new_string(name.c_str()));
                plist_array_append_item(array, entry);
            }
            // The array is replaced as a whole, so the file's old entries do not mix with the
            // names from the tag.
            plist_dict_set_item(root.get(), key.plistKey, array);
        } else if (plist_dict_get_item(root.get(), key.plistKey)) {
            plist_dict_remove_item(root.get(), key.plistKey);
        }
    }

    if (plist_dict_get_size(root.get()) == 0) return std::string();
    return plistXml(root.get());
}

}  // namespace kelvane::muxer
