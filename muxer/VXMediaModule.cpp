// The tool's media module and the tool's parts through it; see VXMediaModule.h
// and toolParts.h.
#include "VXMediaModule.h"

#include "VXFileImporter.h"
#include "toolParts.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace kelvane::muxer {

namespace {

// Loads a shared library at first need and passes calls on to the functions it offers. loaded()
// keeps a single outcome, either the parts or an error, and parts() hands it out. Installing the
// tool's parts loads nothing: the installed functions ask for the module when they are called, and
// each turns a failed load into its own kind of answer. Plain importers are opened directly,
// without the module.
struct Loaded {
    const VXToolParts* parts = nullptr;
    std::optional<VXError> error;
};

VXError loadError(const std::string& why) {
    return VXError("The tool's media module cannot be loaded: " + why, std::nullopt, VXError::trackCode);
}

// Loads the module once; the handle is never closed, since the parts' code
// lives there until the process ends.
const Loaded& loaded() {
    // The language runs a local static's initialiser once and makes other threads wait for it, so
    // two first calls at the same moment still load once.
    static const Loaded once = [] {
        Loaded result;
        const std::string file = VXMediaModule::path();
        if (file.empty()) {
            result.error = loadError("The tool's own path is unknown.");
            return result;
        }
        // RTLD_NOW resolves the functions at load, so a missing symbol is reported here and does
        // not end the process at a later call.
        void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            // Read at once, since a later dl call may replace the text; the path stands in when
            // there is none.
            const char* why = ::dlerror();
            result.error = loadError(why ? why : file);
            return result;
        }
        using Entry = const VXToolParts* (*)();
        auto entry = reinterpret_cast<Entry>(::dlsym(handle, VXMediaModule::entryName));
        result.parts = entry ? entry() : nullptr;
        // An entry that is found but returns null is reported like a missing one. Every way out of
        // this function without parts sets `error`, which the callers below rely on.
        if (!result.parts) result.error = loadError(file + " has no entry " + VXMediaModule::entryName + ".");
        return result;
    }();
    return once;
}

}  // namespace

std::string VXMediaModule::path() {
    std::error_code failed;
    // The overload with an error code does not throw; a failure becomes an empty path, which
    // loaded() reports.
    const std::filesystem::path executable = std::filesystem::canonical("/proc/self/exe", failed);
    if (failed) return {};
    // For an executable at /opt/tool/bin/run this gives the module's file name in /opt/tool/bin.
    return (executable.parent_path() / fileName).string();
}

const VXToolParts* VXMediaModule::parts(std::optional<VXError>* error) {
    const Loaded& module = loaded();
    // `error` is written only on failure; after a success it keeps what the caller had in it.
    if (!module.parts && error) *error = module.error;
    return module.parts;
}

void installToolPartsFromModule() {
    VXToolParts parts;
    parts.openImporter = [](const std::string& path, std::optional<VXError>* error) {
        return VXFileImporter::create(path, error);
    };
    parts.openMediaImporter = [](const std::string& path, std::optional<VXError>* error,
                                 void* delegate) -> std::unique_ptr<VXFileImporter> {
        const VXToolParts* module = VXMediaModule::parts(error);
        // On a null module parts() has already filled `error`, so the null importer comes with its
        // reason.
        return module ? module->openMediaImporter(path, error, delegate) : nullptr;
    };
    parts.converters.audio = [](VXAudioTrack& track, std::optional<VXError>* error) -> std::shared_ptr<VXConverter> {
        const VXToolParts* module = VXMediaModule::parts(error);
        return module ? module->converters.audio(track, error) : nullptr;
    };
    parts.converters.vobSub = [](VXSubtitleTrack& track,
                                 std::optional<VXError>* error) -> std::shared_ptr<VXConverter> {
        const VXToolParts* module = VXMediaModule::parts(error);
        return module ? module->converters.vobSub(track, error) : nullptr;
    };
    // A module that cannot be loaded does not make a track unconvertible (a
    // track the tool cannot convert is left out of a file that is otherwise
    // written): the converter's making then fails the run with the load error.
    parts.converters.canConvertAudio = [](VXAudioTrack& track, std::optional<VXError>* error) {
        const VXToolParts* module = VXMediaModule::parts(nullptr);
        // Without a module the answer is true and `error` stays untouched.
        return !module || module->converters.canConvertAudio(track, error);
    };
    parts.grabChapterPictures = [](const std::string& path, const std::vector<uint64_t>& times, std::string* why) {
        std::optional<VXError> error;
        const VXToolParts* module = VXMediaModule::parts(&error);
        if (module) return module->grabChapterPictures(path, times, why);
        // Reading `error` needs no test, because parts() sets it whenever it returns null. This
        // call reports by plain text, so only the description is passed on, with no pictures.
        if (why) *why = error->description;
        return ChapterPictures{};
    };
    parts.placePicture = [](const std::string& picturePath, const std::string& transcodePath) {
        std::optional<VXError> error;
        const VXToolParts* module = VXMediaModule::parts(&error);
        if (module) return module->placePicture(picturePath, transcodePath);
        // There is no error parameter here, so the load error's description travels inside the
        // result.
        return VXPicturePlace{std::nullopt, {}, error->description};
    };
    setToolParts(std::move(parts));
}

}  // namespace kelvane::muxer
