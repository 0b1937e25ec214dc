// libplist helpers; see PlistNode.h.
#include "PlistNode.h"

#include <cstdint>
#include <cstdlib>

namespace kelvane::contract {

Plist parsePlistDictionary(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > UINT32_MAX) return nullptr;
    plist_t parsed = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &parsed);
    Plist root(parsed);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return nullptr;
    // libplist can build a key or string whose stored length disagrees with
    // its text (a binary UTF-16 text holding U+0000, some XML escapes), and
    // then aborts when asked for it. Its own XML form, read again, gives
    // texts that end at such a character and agree with their lengths.
    const std::string xml = plistXml(root.get());
    if (xml.empty() || xml.size() > UINT32_MAX) return nullptr;
    plist_t normalized = nullptr;
    plist_from_memory(xml.data(), static_cast<uint32_t>(xml.size()), &normalized);
    root.reset(normalized);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return nullptr;
    return root;
}

std::string plistXml(plist_t root) {
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    std::string out(xml ? xml : "", xml ? length : 0);
    plist_to_xml_free(xml);
    return out;
}

std::string plistString(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_STRING) return {};
    // By pointer and length: libplist aborts when asked for a copy of a
    // string that holds a NUL (which a binary property list can); the text
    // ends at the first one.
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    if (!text) return {};
    const std::string_view whole(text, length);
    return std::string(whole.substr(0, whole.find('\0')));
}

}  // namespace kelvane::contract
