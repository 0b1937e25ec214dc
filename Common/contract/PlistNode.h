// Small helpers over libplist shared by the muxing tool (its metadata archive, the
// cast-and-crew item) and the reading of the user defaults: an owning handle,
// parsing with bounds, XML output and reading a string node. Nothing here throws;
// input that does not parse gives a null handle or an empty text.
#pragma once

#include <plist/plist.h>

#include <memory>
#include <string>
#include <string_view>

namespace kelvane::contract {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using Plist = std::unique_ptr<void, PlistFree>;

// A property list (XML or binary) whose root is a dictionary; null otherwise.
// Texts that hold a NUL character end there (libplist cannot hand them out).
Plist parsePlistDictionary(std::string_view bytes);
// The XML form (version 1.0) of a property list.
std::string plistXml(plist_t root);
// The text of a string node, up to a NUL it may hold; "" for anything else.
std::string plistString(plist_t node);

}  // namespace kelvane::contract
