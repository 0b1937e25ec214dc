// The tag-set functions of the flat interface: thin, guarded calls of the tag
// model (itmf/Tags.h). They take the tag set, not a handle, as their first
// argument; a null set (or a set whose model is missing) gives false at once,
// with nothing logged.
#include <new>

#include "flat_frame.h"
#include "itmf/Tags.h"

using mp4lib::impl::Exception;
using mp4lib::impl::MP4File;
using mp4lib::impl::itmf::Tags;
namespace flat = mp4lib::impl::flat;

namespace {

Tags* modelOf(const MP4Tags* tags) { return tags ? static_cast<Tags*>(tags->handle) : nullptr; }

// The record is handed out read-only; the model that owns it changes it.
MP4Tags& recordOf(const MP4Tags* tags) { return *const_cast<MP4Tags*>(tags); }

// Runs body(model, record) in the guard; false for no set.
template <typename Body>
bool withModel(const MP4Tags* tags, const char* function, Body&& body) {
    Tags* model = modelOf(tags);
    if (!model) return false;
    return flat::guard(function, false, [&]() -> bool {
        body(*model, recordOf(tags));
        return true;
    });
}

// The same with the file behind a handle, which is checked first.
template <typename Body>
bool withModelAndFile(const MP4Tags* tags, MP4FileRef hFile, const char* function, Body&& body) {
    if (!hFile) return false;
    Tags* model = modelOf(tags);
    if (!model) return false;
    MP4File& file = *flat::fileOf(hFile);
    return flat::guard(function, false, [&]() -> bool {
        body(*model, recordOf(tags), file);
        return true;
    });
}

// An image with no bytes (a null buffer, whatever size it claims, or a size
// of 0) is no cover: storing it would leave an empty picture in the file.
bool hasImage(const MP4TagArtwork* art) { return art && art->data && art->size; }

}  // namespace

MP4Tags* MP4TagsAlloc(void) {
    Tags* model = nullptr;
    MP4Tags* record = nullptr;
    try {
        model = new Tags();
        model->c_alloc(record);
        return record;
    } catch (Exception* x) {
        flat::logFailure(x);
    } catch (std::bad_alloc&) {
        mp4lib::impl::log.errorf("%s: memory allocation error", __func__);
    } catch (...) {
        mp4lib::impl::log.errorf("%s: failed", __func__);
    }
    if (model) model->c_free(record);
    delete model;
    return nullptr;
}

void MP4TagsFree(const MP4Tags* tags) {
    Tags* model = modelOf(tags);
    if (!model) return;
    flat::guardVoid(__func__, [&] {
        MP4Tags* record = &recordOf(tags);
        model->c_free(record);
        delete model;
    });
}

bool MP4TagsFetch(const MP4Tags* tags, MP4FileRef hFile) {
    return withModelAndFile(tags, hFile, __func__,
                            [](Tags& model, MP4Tags& record, MP4File& file) { model.c_fetch(record, file); });
}

bool MP4TagsStore(const MP4Tags* tags, MP4FileRef hFile) {
    return withModelAndFile(tags, hFile, __func__,
                            [](Tags& model, MP4Tags& record, MP4File& file) { model.c_store(record, file); });
}

bool MP4TagsFetchMovieInfo(const MP4Tags* tags, MP4FileRef hFile) {
    return withModelAndFile(tags, hFile, __func__,
                            [](Tags& model, MP4Tags& record, MP4File& file) { model.fetchMovieInfo(record, file); });
}

bool MP4TagsFetchArtwork(const MP4Tags* tags, MP4FileRef hFile) {
    return withModelAndFile(tags, hFile, __func__,
                            [](Tags& model, MP4Tags& record, MP4File& file) { model.fetchArtwork(record, file); });
}

bool MP4TagsHasMetadata(const MP4Tags* tags, bool* hasMetadata) {
    Tags* model = modelOf(tags);
    if (!model || !hasMetadata) return false;
    *hasMetadata = model->hasMetadata;
    return true;
}

bool MP4TagsAddArtwork(const MP4Tags* tags, const MP4TagArtwork* art) {
    if (!hasImage(art)) return false;
    return withModel(tags, __func__, [&](Tags& model, MP4Tags& record) { model.c_addArtwork(record, *art); });
}

bool MP4TagsSetArtwork(const MP4Tags* tags, uint32_t index, const MP4TagArtwork* art) {
    if (!hasImage(art)) return false;
    return withModel(tags, __func__, [&](Tags& model, MP4Tags& record) { model.c_setArtwork(record, index, *art); });
}

bool MP4TagsRemoveArtwork(const MP4Tags* tags, uint32_t index) {
    return withModel(tags, __func__, [&](Tags& model, MP4Tags& record) { model.c_removeArtwork(record, index); });
}

// ---- The 70 setters ---------------------------------------------------------------

#define MP4LIB_TAG_SETTER_CALL_STRING c_setString
#define MP4LIB_TAG_SETTER_CALL_INT8 c_setInteger
#define MP4LIB_TAG_SETTER_CALL_INT16 c_setInteger
#define MP4LIB_TAG_SETTER_CALL_INT32 c_setInteger
#define MP4LIB_TAG_SETTER_CALL_INT64 c_setInteger
#define MP4LIB_TAG_SETTER_CALL_GENRE c_setInteger
#define MP4LIB_TAG_SETTER_CALL_TRACK c_setTrack
#define MP4LIB_TAG_SETTER_CALL_DISK c_setDisk

#define MP4LIB_TAG_SETTER_VALUE_STRING const char*
#define MP4LIB_TAG_SETTER_VALUE_INT8 const uint8_t*
#define MP4LIB_TAG_SETTER_VALUE_INT16 const uint16_t*
#define MP4LIB_TAG_SETTER_VALUE_INT32 const uint32_t*
#define MP4LIB_TAG_SETTER_VALUE_INT64 const uint64_t*
#define MP4LIB_TAG_SETTER_VALUE_GENRE const uint16_t*
#define MP4LIB_TAG_SETTER_VALUE_TRACK const MP4TagTrack*
#define MP4LIB_TAG_SETTER_VALUE_DISK const MP4TagDisk*

#define MP4LIB_TAG_SETTER(kind, field, setter, code)                                     \
    bool MP4TagsSet##setter(const MP4Tags* tags, MP4LIB_TAG_SETTER_VALUE_##kind value) { \
        return withModel(tags, __func__, [&](Tags& model, MP4Tags& record) {             \
            model.MP4LIB_TAG_SETTER_CALL_##kind(value, model.field, record.field);       \
        });                                                                              \
    }

MP4LIB_ITMF_TAG_FIELDS(MP4LIB_TAG_SETTER)
