// The QuickTime and MPEG-2 transport importer's metadata conversion: the
// movie's metadata items, as the media framework names them, turned into the
// tool's tags through four tables (common keys, iTunes items, QuickTime
// metadata keys, QuickTime user data) taken in that order, so that a later
// table's value replaces an earlier one; the cover art from the iTunes items
// (or the common ones). Values reach VXMetadata::setTag as the framework gives
// them: texts, and numbers for the one-number items (media kind, HD video,
// gapless, ratings, counts).
//
// Nothing fails: unknown keys are left out, a number item whose text is not a
// whole number is left out, and cover art that is no image is ignored.
#pragma once

#include "VXMetadata.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvane::muxer {

// One metadata item: its key as the framework names it ("title", "show",
// "com.apple.quicktime.keywords", or an atom's four characters for items the
// framework has no name for) and its value as text.
using AVFMetadataItem = std::pair<std::string, std::string>;

std::shared_ptr<VXMetadata> convertAVFMetadata(const std::vector<AVFMetadataItem>& items,
                                               const std::optional<std::vector<uint8_t>>& coverArt);

}  // namespace kelvane::muxer
