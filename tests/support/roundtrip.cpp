/*
 * Checks in two ways that the library writes back what it read. The box check selects boxes from
 * the walker's view of the file, pairs them with the library's atoms by file offset and type,
 * writes each paired atom alone into memory and compares the bytes. The rewrite check writes the
 * top-level atoms in turn into one memory buffer, saves it and notes which of them landed at
 * another position. Both gather their findings in a report, which the two assertion functions turn
 * into a GoogleTest result.
 */
#include "roundtrip.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "libraryFile.h"
#include "boxwalk.h"
#include "testsupport.h"
#include "toolOutput.h"

namespace kelvane::test {

namespace {

using mp4lib::impl::Exception;
using mp4lib::impl::MP4Atom;
using mp4lib::impl::MP4File;

// Takes exactly four bytes, so a type that contains a zero byte is not cut short.
std::string typeBytes(MP4Atom* atom) { return std::string(atom->GetType(), 4); }

// The atom still belongs to the library's tree, so an index must not outlive the TreeFile it was
// built from.
struct IndexedAtom {
    MP4Atom* atom;
    std::string path;
};

// Every atom below `atom`, by the offset it was read from, with its path.
// Built before anything is written: writing moves an atom's offsets.
void indexAtoms(MP4Atom* atom, const std::string& parentPath, std::map<uint64_t, std::vector<IndexedAtom>>& out) {
    // Counts per parent and per type, so the second 'trak' under 'moov' becomes "trak[1]" whatever
    // stands between the two.
    std::map<std::string, int> seen;
    for (uint32_t i = 0; i < atom->GetNumberOfChildAtoms(); i++) {
        MP4Atom* child = atom->GetChildAtom(i);
        const std::string type = typeBytes(child);
        const std::string step = displayType(type) + "[" + std::to_string(seen[type]++) + "]";
        const std::string path = parentPath.empty() ? step : parentPath + "." + step;
        // An offset keeps a list because more than one atom may report the same start;
        // roundTripBoxes() tells them apart by type.
        out[child->GetStart()].push_back({child, path});
        indexAtoms(child, path, out);
    }
}

// The library throws its exceptions by pointer, so the handler owns them: the message is copied
// out before the delete.
std::string failureText(Exception* x) {
    std::string m = x->message;
    delete x;
    return m;
}

}  // namespace

std::string BoxMismatch::describe() const {
    std::ostringstream s;
    s << "'" << type << "' at " << path << " (file offset " << fileOffset << "): ";
    // With a problem set no bytes were compared and writtenSize is still 0, so the line about
    // sizes would mislead.
    if (!problem.empty()) {
        s << problem;
        return s.str();
    }
    s << "written " << writtenSize << " bytes, source " << sourceSize << " bytes";
    if (firstDifference >= 0) s << ", first difference at byte " << firstDifference << " of the box";
    return s.str();
}

std::string BoxRoundTripReport::summary() const {
    std::ostringstream s;
    s << checked << " boxes checked";
    if (!readError.empty()) s << "\n  read failed: " << readError;
    for (const std::string& sel : emptySelectors) s << "\n  no box found for \"" << sel << "\"";
    for (const BoxMismatch& m : mismatches) s << "\n  " << m.describe();
    return s.str();
}

BoxRoundTripReport roundTripBoxes(const std::string& path, const BoxSelection& selection) {
    BoxRoundTripReport report;
    const BoxTree walker = BoxTree::fromFile(path);

    // The walker's boxes to check, in file order, each once.
    std::map<uint64_t, const Box*> selected;
    for (const std::string& type : selection.types) {
        // The walker's types hold the bytes of the file, while a test may spell "©nam" in UTF-8,
        // so the name is converted once before comparing.
        const std::string wanted = fileType(type);
        bool found = false;
        for (const auto& [box, depth] : walker.flatten()) {
            (void)depth;
            if (box->type == wanted) {
                selected[box->offset] = box;
                found = true;
            }
        }
        if (!found) report.emptySelectors.push_back(type);
    }
    for (const std::string& p : selection.paths) {
        const std::vector<const Box*> boxes = walker.findAll(p);
        if (boxes.empty()) report.emptySelectors.push_back(p);
        for (const Box* box : boxes) selected[box->offset] = box;
    }

    TreeFile tf(path);
    report.readError = tf.read();
    // A read error alone does not end the check: if there is a root, the atoms under it are still
    // compared, and readError keeps ok() false.
    if (!tf.root()) return report;

    std::map<uint64_t, std::vector<IndexedAtom>> atoms;
    indexAtoms(tf.root(), "", atoms);

    for (const auto& [offset, box] : selected) {
        BoxMismatch m;
        m.type = displayType(box->type);
        m.fileOffset = offset;
        m.sourceSize = box->size;

        const IndexedAtom* match = nullptr;
        auto it = atoms.find(offset);
        if (it != atoms.end()) {
            for (const IndexedAtom& candidate : it->second) {
                // The loop does not stop at a match, so the last one indexed wins; a parent is
                // indexed before its children.
                if (typeBytes(candidate.atom) == box->type) match = &candidate;
            }
        }
        if (!match) {
            m.path = "?";
            m.problem = "not read as an atom of its own (its parent keeps it as raw bytes?)";
            report.mismatches.push_back(m);
            continue;
        }
        m.path = match->path;

        Bytes written;
        try {
            // The size passed leaves room for an atom that writes more than it read: 2 * 108 +
            // 4096 = 4312 for a box of 108 bytes.
            written = writeToMemory(tf.file, match->atom, 2 * box->size + 4096);
        } catch (Exception* x) {
            // A failed write is recorded without counting as checked, and the loop goes on so that
            // the remaining boxes are still reported.
            m.problem = "write failed: " + failureText(x);
            report.mismatches.push_back(m);
            continue;
        }
        report.checked++;

        const std::vector<uint8_t> source = walker.bytes(*box);
        if (written == source) continue;
        m.writtenSize = written.size();
        const size_t n = std::min(written.size(), source.size());
        // Compares over the shorter length. If one side is a prefix of the other, the result is
        // that length: 100 bytes written of a 108-byte box give 100.
        m.firstDifference = static_cast<int64_t>(
            std::mismatch(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(n), source.begin()).first -
            written.begin());
        report.mismatches.push_back(m);
    }
    return report;
}

::testing::AssertionResult boxesRoundTrip(const std::string& path, const BoxSelection& selection) {
    const BoxRoundTripReport report = roundTripBoxes(path, selection);
    // An empty selection also leaves ok() true, so at least one comparison is required for
    // success.
    if (report.ok() && report.checked > 0) return ::testing::AssertionSuccess() << report.summary();
    return ::testing::AssertionFailure() << path << ": " << report.summary();
}

FileRewriteReport rewriteFile(const std::string& in, const std::string& out) {
    FileRewriteReport report;
    const BoxTree walker = BoxTree::fromFile(in);
    TreeFile tf(in);
    report.error = tf.read();
    // Unlike the box check, a read error ends the work here, before `out` is touched.
    if (!report.error.empty()) return report;

    MP4File& file = tf.file;
    MP4Atom* root = tf.root();
    const std::vector<uint8_t> source = readFile(in);
    file.EnableMemoryBuffer(nullptr, source.size() + 65536);
    try {
        for (uint32_t i = 0; i < root->GetNumberOfChildAtoms(); i++) {
            MP4Atom* atom = root->GetChildAtom(i);
            // Taken before the atom is written, since writing changes its offsets and the 'mdat'
            // copy below still needs the source positions.
            const uint64_t sourceStart = atom->GetStart();
            const uint64_t sourceEnd = atom->GetEnd();
            const uint64_t position = file.GetPosition();
            // A box that changes size shows up as a move of those after it: if a 32-byte 'ftyp'
            // became 40 bytes, the next box would be noted as moved from 32 to 40.
            if (position != sourceStart) {
                report.moved.push_back(displayType(typeBytes(atom)) + " from " + std::to_string(sourceStart) + " to " +
                                       std::to_string(position));
            }
            if (mp4lib::impl::ATOMID(atom->GetType()) == mp4lib::impl::ATOMID("mdat")) {
                // Header of the same width, then the samples as they are.
                const bool large = atom->GetLargesizeMode();
                // The size without the header, so sourceEnd - payload is the first sample byte for
                // either header width: an atom from 100 to 1116 with 1000 bytes of payload starts
                // its samples at 116.
                const uint64_t payload = atom->GetSize();
                atom->BeginWrite(large);
                constexpr uint64_t kSlice = 1 << 20;
                // Copies in pieces of 1 MiB, which fit the 32-bit length of WriteBytes; 2.5 MiB
                // take three rounds, and an empty payload takes none.
                for (uint64_t done = 0; done < payload; done += kSlice) {
                    const uint64_t n = std::min(kSlice, payload - done);
                    const std::vector<uint8_t> bytes = walker.read(sourceEnd - payload + done, n);
                    file.WriteBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
                }
                atom->FinishWrite(large);
            } else {
                atom->Write();
            }
        }
    } catch (Exception* x) {
        report.error = failureText(x);
    }

    uint8_t* buffer = nullptr;
    uint64_t size = 0;
    // Reached after a failed write too, so `out` then holds what was written up to the failure.
    // The library's buffer is copied and then released with the library's own MP4Free.
    file.DisableMemoryBuffer(&buffer, &size);
    const std::vector<uint8_t> written(buffer, buffer + size);
    MP4Free(buffer);
    writeFile(out, written);
    report.identical = written == source;
    return report;
}

::testing::AssertionResult rewrittenFileReadsTheSame(const std::string& in, const std::string& out) {
    const FileRewriteReport report = rewriteFile(in, out);
    if (!report.ok()) {
        auto failure = ::testing::AssertionFailure() << in << " rewritten to " << out << ":";
        if (!report.error.empty()) failure << " failed: " << report.error;
        for (const std::string& m : report.moved) failure << "\n  moved: " << m;
        return failure;
    }
    // The same bytes read the same to any tool: the tools are asked only about
    // a file that differs from its source.
    if (report.identical) return ::testing::AssertionSuccess() << "identical bytes";
    const std::string probeIn = ffprobeFacts(in);
    const std::string probeOut = ffprobeFacts(out);
    // Two outputs without a single stream would be equal as well, so the source must show at least
    // one codec_type; the duration test below guards mediainfo in the same way.
    if (probeIn != probeOut || probeIn.find("codec_type=") == std::string::npos) {
        return ::testing::AssertionFailure() << "ffprobe differs:\n--- " << in << "\n"
                                             << probeIn << "--- " << out << "\n"
                                             << probeOut;
    }
    const std::string infoIn = mediainfoFacts(in);
    const std::string infoOut = mediainfoFacts(out);
    if (infoIn != infoOut || infoIn.find("duration=") == std::string::npos) {
        return ::testing::AssertionFailure() << "mediainfo differs:\n--- " << in << "\n"
                                             << infoIn << "--- " << out << "\n"
                                             << infoOut;
    }
    return ::testing::AssertionSuccess() << "same facts";
}

}  // namespace kelvane::test
