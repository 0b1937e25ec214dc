// Typed keyed values in a libplist dictionary; see VXKeyedCoder.h.
#include "VXKeyedCoder.h"

#include "metadataText.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>

namespace kelvane::muxer {

// Puts typed values into one dictionary node that the coder borrows, and reads them back with
// checks. The writers hand their nodes over to the dictionary. Most reads go through item(), which
// looks the key up and tests its kind; a bad value is noted by fail() and comes back as the type's
// zero value. A caller can therefore decode a whole object and ask failed() once at the end.
void VXKeyedCoder::encodeUnsigned(const char* key, uint64_t value) {
    plist_dict_set_item(dict_, key, plist_new_uint(value));
}

// libplist keeps every integer in 64 bits and writes it as signed: the bits
// of a negative value travel unchanged.
void VXKeyedCoder::encodeInteger(const char* key, int64_t value) {
    plist_dict_set_item(dict_, key, plist_new_uint(static_cast<uint64_t>(value)));
}

void VXKeyedCoder::encodeBool(const char* key, bool value) { plist_dict_set_item(dict_, key, plist_new_bool(value)); }

void VXKeyedCoder::encodeFloat(const char* key, double value) {
    plist_dict_set_item(dict_, key, plist_new_real(value));
}

void VXKeyedCoder::encodeString(const char* key, std::string_view value) {
    // A view need not end in a NUL, which the C call relies on, hence the copy into a string.
    plist_dict_set_item(dict_, key, plist_new_string(std::string(value).c_str()));
}

void VXKeyedCoder::encodeNode(const char* key, void* node) { plist_dict_set_item(dict_, key, node); }

void VXKeyedCoder::fail(std::string why) {
    // failed() goes by this text being non-empty, so an empty `why` would record nothing.
    if (failure_.empty()) failure_ = std::move(why);
}

bool VXKeyedCoder::contains(const char* key) const { return dict_ && plist_dict_get_item(dict_, key) != nullptr; }

// Null means either a missing key (no failure) or a wrong kind (failure noted); only failed()
// tells them apart. The node returned still belongs to the dictionary. `kind` ends the sentence of
// the message.
void* VXKeyedCoder::item(const char* key, int type, const char* kind) {
    if (!dict_) return nullptr;
    plist_t node = plist_dict_get_item(dict_, key);
    if (!node) return nullptr;
    if (plist_get_node_type(node) != static_cast<plist_type>(type)) {
        fail(std::string("the archive's \"") + key + "\" is not " + kind);
        return nullptr;
    }
    return node;
}

// With the default `max` nothing is refused, and a stored -1 comes back as 18446744073709551615; a
// field with a smaller range must pass its bound.
uint64_t VXKeyedCoder::decodeUnsigned(const char* key, uint64_t max) {
    plist_t node = item(key, PLIST_UINT, "an integer");
    if (!node) return 0;
    uint64_t value = 0;
    plist_get_uint_val(node, &value);
    // A negative number reads as a huge one and is refused with the rest.
    if (value > max) {
        fail(std::string("the archive's \"") + key + "\" is out of range");
        return 0;
    }
    return value;
}

int64_t VXKeyedCoder::decodeInteger(const char* key) {
    plist_t node = item(key, PLIST_UINT, "an integer");
    if (!node) return 0;
    uint64_t value = 0;
    plist_get_uint_val(node, &value);
    // Undoes the cast in encodeInteger: -1 went in as 18446744073709551615 and comes out as -1.
    return static_cast<int64_t>(value);
}

bool VXKeyedCoder::decodeBool(const char* key) {
    plist_t node = item(key, PLIST_BOOLEAN, "a boolean");
    if (!node) return false;
    uint8_t value = 0;
    plist_get_bool_val(node, &value);
    return value != 0;
}

double VXKeyedCoder::decodeFloat(const char* key) {
    if (!dict_) return 0;
    // The lookup is done here and not by item(), which accepts one kind only, while both integers
    // and reals are good here.
    plist_t node = plist_dict_get_item(dict_, key);
    if (!node) return 0;
    double value = 0;
    if (plist_get_node_type(node) == PLIST_UINT) {
        uint64_t whole = 0;
        plist_get_uint_val(node, &whole);
        // Through the signed type first, so that a stored -2 becomes -2.0 and not about 1.8e19.
        value = static_cast<double>(static_cast<int64_t>(whole));
    } else if (plist_get_node_type(node) == PLIST_REAL) {
        plist_get_real_val(node, &value);
    } else {
        fail(std::string("the archive's \"") + key + "\" is not a number");
        return 0;
    }
    // The finite test is needed for NaN, which compares false with any bound and would pass the
    // second test.
    if (!std::isfinite(value) || std::fabs(value) > 3.0e38) {
        fail(std::string("the archive's \"") + key + "\" is out of range");
        return 0;
    }
    return value;
}

std::string VXKeyedCoder::decodeString(const char* key) {
    plist_t node = item(key, PLIST_STRING, "a string");
    if (!node) return {};
    // By pointer and length: a string with a NUL in it (a binary property
    // list can hold one) is refused, not cut short.
    uint64_t length = 0;
    // The pointer leads into the node's own storage, so the text is copied before it is checked
    // and returned.
    const char* text = plist_get_string_ptr(node, &length);
    std::string value(text ? text : "", text ? length : 0);
    if (value.find('\0') != std::string::npos) {
        fail(std::string("the archive's \"") + key + "\" holds a NUL character");
        return {};
    }
    if (!isValidUtf8(value)) {
        fail(std::string("the archive's \"") + key + "\" is not valid UTF-8");
        return {};
    }
    return value;
}

void* VXKeyedCoder::decodeNode(const char* key, int type) {
    const char* kind = type == PLIST_DICT ? "a dictionary" : type == PLIST_ARRAY ? "a list" : "of the right kind";
    return item(key, type, kind);
}

}  // namespace kelvane::muxer
