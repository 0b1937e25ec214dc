// Keyed archiving of the framework's objects (tracks, chapter lists, file
// models) as property lists through libplist: a coder wraps one dictionary
// node and writes or reads typed values under keys.
//
// Reading is for outside input: a key that is missing gives the type's zero
// value (as an older archive that lacks it), a key that holds a value of
// another kind, a number out of the field's range, a float that is not finite
// or a string that is not valid UTF-8 makes the coder fail, and the first such
// failure is kept as a text naming the key. Nothing throws.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvane::muxer {

class VXKeyedCoder {
public:
    // Over a dictionary node (plist_t) that the caller owns.
    explicit VXKeyedCoder(void* dictionary) : dict_(dictionary) {}

    void* dictionary() const { return dict_; }

    // ---- Writing ----
    void encodeUnsigned(const char* key, uint64_t value);
    void encodeInteger(const char* key, int64_t value);
    void encodeBool(const char* key, bool value);
    void encodeFloat(const char* key, double value);
    void encodeString(const char* key, std::string_view value);
    // Stores a node (plist_t) under the key; the dictionary takes it over.
    void encodeNode(const char* key, void* node);

    // ---- Reading ----
    bool contains(const char* key) const;
    // A non-negative integer of at most `max`.
    uint64_t decodeUnsigned(const char* key, uint64_t max = UINT64_MAX);
    int64_t decodeInteger(const char* key);
    bool decodeBool(const char* key);
    // A finite real (an integer is taken too).
    double decodeFloat(const char* key);
    std::string decodeString(const char* key);
    // The node under the key when it is of `type` (a plist_type); null when
    // the key is missing, a failure when it holds another kind.
    void* decodeNode(const char* key, int type);

    bool failed() const { return !failure_.empty(); }
    const std::string& failure() const { return failure_; }
    // Records a failure (the first one is kept).
    void fail(std::string why);

private:
    void* item(const char* key, int type, const char* kind);
    void* dict_;
    std::string failure_;
};

}  // namespace kelvane::muxer
