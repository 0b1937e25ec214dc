// The factory of VXFileImporter that chooses an importer by the file's
// extension; see VXFileImporter.h.
#include "VXFileImporter.h"

#include "importers/VXAACImporter.h"
#include "importers/VXAC3Importer.h"
#include "importers/VXCCImporter.h"
#include "importers/VXH264Importer.h"
#include "importers/VXMkvImporter.h"
#include "importers/VXMp4Importer.h"
#include "importers/VXSrtImporter.h"
#include "VXToolParts.h"

namespace kelvane::muxer {

namespace {

// The files only FFmpeg reads go to the installed media importer, which lives
// with FFmpeg outside this library (VXToolParts.h).
std::unique_ptr<VXFileImporter> makeMediaImporter(const std::string& path, std::optional<VXError>* error,
                                                  void* delegate) {
    const auto& open = toolParts().openMediaImporter;
    return open ? open(path, error, delegate) : nullptr;
}

struct ImporterRow {
    const char* extensions[4];  // lower case; unused slots null
    VXImporterMaker make;       // null while the tool has no importer of this kind
};

// First match wins. A row without a maker refuses its extensions as if none
// matched.
constexpr ImporterRow importerRows[] = {
    {{"mkv", "mka", "mks"}, &VXMkvImporter::make},
    {{"mp4", "m4v", "m4a"}, &VXMp4Importer::make},
    {{"srt", "smi"}, VXSrtImporter::make},
    {{"scc"}, VXCCImporter::make},
    {{"ac3"}, &VXAC3Importer::make},
    {{"aac"}, &VXAACImporter::make},
    {{"264", "h264"}, &VXH264Importer::make},
    {{"mov", "m2ts", "mts"}, &makeMediaImporter},
};

const ImporterRow* rowFor(const std::string& path) {
    const std::string ext = VXFileImporter::lowerExtension(path);
    if (ext.empty()) return nullptr;
    for (const ImporterRow& row : importerRows)
        for (const char* candidate : row.extensions)
            if (candidate && ext == candidate) return &row;
    return nullptr;
}

}  // namespace

std::unique_ptr<VXFileImporter> VXFileImporter::create(const std::string& path, std::optional<VXError>* error,
                                                       void* delegate) {
    const ImporterRow* row = rowFor(path);
    if (!row || !row->make) return nullptr;
    return row->make(path, error, delegate);
}

bool VXFileImporter::canImport(const std::string& path) {
    const ImporterRow* row = rowFor(path);
    if (row && row->make == &makeMediaImporter) return bool(toolParts().openMediaImporter);
    return row && row->make;
}

}  // namespace kelvane::muxer
