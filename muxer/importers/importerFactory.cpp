// The factory of VXFileImporter that chooses an importer by the file's
// extension; see VXFileImporter.h.
#include "VXFileImporter.h"

#include "MuxerInputs.h"

#include "importers/VXAACImporter.h"
#include "importers/VXAC3Importer.h"
#include "importers/VXCCImporter.h"
#include "importers/VXH264Importer.h"
#include "importers/VXMkvImporter.h"
#include "importers/VXMp4Importer.h"
#include "importers/VXSrtImporter.h"
#include "VXToolParts.h"

#include <iterator>

namespace kelvane::muxer {

namespace {

// The files only FFmpeg reads go to the installed media importer, which lives
// with FFmpeg outside this library (VXToolParts.h).
std::unique_ptr<VXFileImporter> makeMediaImporter(const std::string& path, std::optional<VXError>* error,
                                                  void* delegate) {
    const auto& open = toolParts().openMediaImporter;
    return open ? open(path, error, delegate) : nullptr;
}

using contract::MuxerInputKind;

struct ImporterRow {
    MuxerInputKind kind;
    VXImporterMaker make;
};

// The importer of each kind of file the tool reads; the kinds and their extensions
// are the contract's (MuxerInputs.h), which the application reads too.
constexpr ImporterRow importerRows[] = {
    {MuxerInputKind::matroska, &VXMkvImporter::make}, {MuxerInputKind::mpeg4, &VXMp4Importer::make},
    {MuxerInputKind::subRip, &VXSrtImporter::make},   {MuxerInputKind::sccCaptions, &VXCCImporter::make},
    {MuxerInputKind::ac3, &VXAC3Importer::make},      {MuxerInputKind::aac, &VXAACImporter::make},
    {MuxerInputKind::h264, &VXH264Importer::make},    {MuxerInputKind::movie, &makeMediaImporter},
};

// One importer for every kind of file of the contract, and none besides: the files
// the application hands the tool are the files it reads.
constexpr bool oneImporterForEachInput() {
    if (std::size(importerRows) != std::size(contract::muxerInputs)) return false;
    for (const contract::MuxerInput& input : contract::muxerInputs) {
        int rows = 0;
        for (const ImporterRow& row : importerRows) rows += row.kind == input.kind;
        if (rows != 1) return false;
    }
    return true;
}
static_assert(oneImporterForEachInput(), "every kind of file of MuxerInputs.h has one importer here");

const ImporterRow* rowFor(const std::string& path) {
    const contract::MuxerInput* input = contract::muxerInputFor(path);
    if (!input) return nullptr;
    for (const ImporterRow& row : importerRows)
        if (row.kind == input->kind) return &row;
    return nullptr;
}

}  // namespace

std::unique_ptr<VXFileImporter> VXFileImporter::create(const std::string& path, std::optional<VXError>* error,
                                                       void* delegate) {
    const ImporterRow* row = rowFor(path);
    return row ? row->make(path, error, delegate) : nullptr;
}

bool VXFileImporter::canImport(const std::string& path) {
    const ImporterRow* row = rowFor(path);
    if (row && row->make == &makeMediaImporter) return bool(toolParts().openMediaImporter);
    return row != nullptr;
}

}  // namespace kelvane::muxer
