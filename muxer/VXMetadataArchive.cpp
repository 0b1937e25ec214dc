// The metadata model's keyed archive, an XML property list; see VXMetadata.h.
#include "VXMetadata.h"

#include "plistUtil.h"

#include <cstdlib>

namespace kelvane::muxer {

namespace {

// Converts a metadata model to an XML property list and back. archive() builds the dictionary and
// passes each tag through tagValueNode(); fromArchive() parses a text and passes each tag back
// through nodeTagValue(). The two sides share nothing but their key strings, so a key renamed in
// one must be renamed in the other. Reading is lenient: a missing or wrongly typed entry counts as
// 0, false or absent, and null comes back only when no dictionary could be parsed.
plist_t tagValueNode(const VXTagValue& value) {
    if (const auto* text = textOf(value)) return plist_new_string(text->c_str());
    // A negative number is kept as its unsigned 64-bit pattern: -1 goes in as
    // 18446744073709551615, and the cast in nodeTagValue() makes it -1 again.
    if (const auto* number = numberOf(value)) return plist_new_uint(static_cast<uint64_t>(*number));
    if (const auto* data = dataOf(value))
        return plist_new_data(reinterpret_cast<const char*>(data->data()), data->size());
    // An empty value has no node; archive() then leaves its key out.
    return nullptr;
}

// Node types without a counterpart in the model, such as booleans or nested dictionaries, give the
// empty value, which fromArchive() drops.
VXTagValue nodeTagValue(plist_t node) {
    switch (plist_get_node_type(node)) {
    case PLIST_STRING: return plistString(node);
    case PLIST_UINT: {
        uint64_t number = 0;
        plist_get_uint_val(node, &number);
        return static_cast<int64_t>(number);
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        // The library hands out its own allocated copy of the data, so the bytes are copied once
        // more and that buffer is freed here.
        std::vector<uint8_t> out(bytes, bytes + length);
        std::free(bytes);
        return out;
    }
    default: return std::monostate{};
    }
}

uint64_t uintItem(plist_t dict, const char* key) {
    plist_t node = plist_dict_get_item(dict, key);
    uint64_t value = 0;
    if (node && plist_get_node_type(node) == PLIST_UINT) plist_get_uint_val(node, &value);
    return value;
}

bool boolItem(plist_t dict, const char* key) {
    plist_t node = plist_dict_get_item(dict, key);
    uint8_t value = 0;
    if (node && plist_get_node_type(node) == PLIST_BOOLEAN) plist_get_bool_val(node, &value);
    return value != 0;
}

}  // namespace

// ---- Archive --------------------------------------------------------------------------

std::string VXMetadata::archive() const {
    Plist root(plist_new_dict());
    plist_dict_set_item(root.get(), "VXTagEncodeVersion", plist_new_uint(1));
    if (auto name = presetName()) plist_dict_set_item(root.get(), "VXSetName", plist_new_string(name->c_str()));
    // Nothing owns this dictionary until it is put into the root below, so no return may come
    // between.
    plist_t tags = plist_new_dict();
    for (const auto& [key, value] : tagsDict_)
        if (plist_t node = tagValueNode(value)) plist_dict_set_item(tags, key.c_str(), node);
    plist_dict_set_item(root.get(), "VXTagsDict", tags);
    if (auto image = artwork())
        plist_dict_set_item(root.get(), "VXArtwork",
                            plist_new_data(reinterpret_cast<const char*>(image->bytes.data()), image->bytes.size()));
    plist_dict_set_item(root.get(), "VXArtworkEdited", plist_new_bool(isArtworkEdited));
    plist_dict_set_item(root.get(), "VXMediaKind", plist_new_uint(mediaKind));
    plist_dict_set_item(root.get(), "VXContentRating", plist_new_uint(contentRating));
    plist_dict_set_item(root.get(), "VXHDVideo", plist_new_uint(hdVideo));
    plist_dict_set_item(root.get(), "VXGapless", plist_new_uint(gapless));
    plist_dict_set_item(root.get(), "VXPodcast", plist_new_uint(podcast));
    plist_dict_set_item(root.get(), "VXEdited", plist_new_bool(isEdited));
    return plistXml(root.get());
}

std::shared_ptr<VXMetadata> VXMetadata::fromArchive(std::string_view xml) {
    const Plist root = parsePlistDictionary(xml);
    if (!root) return nullptr;

    auto metadata = std::make_shared<VXMetadata>();
    plist_t name = plist_dict_get_item(root.get(), "VXSetName");
    if (name && plist_get_node_type(name) == PLIST_STRING) {
        metadata->setPresetName(plistString(name));
    } else {
        // Set explicitly, so that the result does not depend on the name a new model starts with.
        metadata->setPresetName(std::nullopt);
    }
    plist_t tags = plist_dict_get_item(root.get(), "VXTagsDict");
    if (tags && plist_get_node_type(tags) == PLIST_DICT) {
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(tags, &it);
        for (;;) {
            char* key = nullptr;
            plist_t node = nullptr;
            plist_dict_next_item(tags, it, &key, &node);
            // A null key is how the iterator reports its end; each key and the iterator itself are
            // the caller's to free.
            if (!key) break;
            VXTagValue value = node ? nodeTagValue(node) : VXTagValue{};
            if (!std::holds_alternative<std::monostate>(value)) metadata->tagsDict_[key] = std::move(value);
            std::free(key);
        }
        std::free(it);
    }
    plist_t art = plist_dict_get_item(root.get(), "VXArtwork");
    if (art && plist_get_node_type(art) == PLIST_DATA)
        metadata->setArtwork(VXImage::fromBytes(std::get<std::vector<uint8_t>>(nodeTagValue(art))));
    // Assigned after setArtwork(), so the archived flag is the one that stays.
    metadata->isArtworkEdited = boolItem(root.get(), "VXArtworkEdited");
    metadata->mediaKind = static_cast<uint8_t>(uintItem(root.get(), "VXMediaKind"));
    metadata->contentRating = static_cast<uint8_t>(uintItem(root.get(), "VXContentRating"));
    metadata->hdVideo = static_cast<uint8_t>(uintItem(root.get(), "VXHDVideo"));
    metadata->gapless = static_cast<uint8_t>(uintItem(root.get(), "VXGapless"));
    metadata->podcast = static_cast<uint8_t>(uintItem(root.get(), "VXPodcast"));
    metadata->isEdited = boolItem(root.get(), "VXEdited");
    return metadata;
}

}  // namespace kelvane::muxer
