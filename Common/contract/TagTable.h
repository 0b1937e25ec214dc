// The tag names the muxing tool and the application share, and the MP4 items they
// travel in: one row per tag with its display name ("Name", "TV Season", ...), the
// item's four-character code, and the field and setter of the MP4 library's tag
// set. A file tagged by either program reads back under the same names in the
// other. `users` says which program keeps a tag in step with files (reads it and,
// when writing, sets or removes its item); the other leaves the item alone.
//
// Also here: the names of the tags with rules of their own (genre, track and disk
// pairs, the one-byte codes), the freeform items that carry the rating and the
// credits, and the credit keys of the "iTunMOVI" property list. Plain tables;
// nothing here fails.
#pragma once

#include <mp4lib/mp4lib.h>

#include <cstdint>
#include <span>
#include <string_view>

namespace kelvane::contract {

// Which program keeps a tag in step with files.
enum TagUsers : uint8_t { toolTag = 1, applicationTag = 2, bothTag = toolTag | applicationTag };

// The tags that are plain texts in both directions.
struct TextTag {
    const char* name;
    const char* code;
    const char* MP4Tags::*field;
    bool (*set)(const MP4Tags*, const char*);
    uint8_t users;
};

// The 32-bit number tags, stored in files as numbers and in tag maps as decimal text.
struct NumberTag {
    const char* name;
    const char* code;
    const uint32_t* MP4Tags::*field;
    bool (*set)(const MP4Tags*, const uint32_t*);
    uint8_t users;
};

std::span<const TextTag> textTags();
std::span<const NumberTag> numberTags();
// The row of a name, or null.
const TextTag* textTag(std::string_view name);
const NumberTag* numberTag(std::string_view name);

// Tags read and written by rules of their own.
namespace tag {
inline constexpr const char* genre = "Genre";  // text ("\251gen"), or the numeric "gnre" item
inline constexpr const char* genreCode = "\251gen";
inline constexpr const char* track = "Track #";  // "index/total"
inline constexpr const char* disk = "Disk #";
inline constexpr const char* tempo = "Tempo";                            // 16 bits
inline constexpr const char* playlistID = "playlistID";                  // 64 bits
inline constexpr const char* iTunesAccountType = "iTunes Account Type";  // 8 bits
inline constexpr const char* purchaseDate = "Purchase Date";
inline constexpr const char* rating = "Rating";  // the "iTunEXTC" item
inline constexpr const char* ratingAnnotation = "Rating Annotation";
inline constexpr const char* hdVideo = "HD Video";  // the one-byte codes
inline constexpr const char* gapless = "Gapless";
inline constexpr const char* mediaKind = "Media Kind";
inline constexpr const char* contentRating = "Content Rating";
}  // namespace tag

// The freeform items (mean "com.apple.iTunes") of the rating, "system|rating|score|
// annotation" in UTF-8, and of the credits, an XML property list.
inline constexpr const char* iTunesItemMean = "com.apple.iTunes";
inline constexpr const char* ratingItemName = "iTunEXTC";
inline constexpr const char* castCrewItemName = "iTunMOVI";

// The credits of the "iTunMOVI" list: its key, the tag, and whether the value is a
// list of names (dictionaries with the one key "name") or a plain string.
struct CreditKey {
    const char* plistKey;
    const char* tag;
    bool isList;
};
inline constexpr CreditKey creditKeys[] = {
    {"cast", "Cast", true},           {"directors", "Director", true},          {"codirectors", "Codirector", true},
    {"producers", "Producers", true}, {"screenwriters", "Screenwriters", true}, {"studio", "Studio", false}};

}  // namespace kelvane::contract
