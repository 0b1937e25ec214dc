// 'stsc', the sample-to-chunk table: MP4StscAtom, declared in atoms_headers.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

// Properties are later fetched by position: version and flags come first, then the count at index
// 2 and the table at 3.
MP4StscAtom::MP4StscAtom(MP4File& file) : MP4Atom(file, "stsc") {
    AddVersionAndFlags();

    MP4Integer32Property* entryCount = new MP4Integer32Property(*this, "entryCount");
    AddProperty(entryCount);

    MP4TableProperty* table = new MP4TableProperty(*this, "entries", entryCount);
    AddProperty(table);
    table->AddProperty(new MP4Integer32Property(*this, "firstChunk"));
    table->AddProperty(new MP4Integer32Property(*this, "samplesPerChunk"));
    table->AddProperty(new MP4Integer32Property(*this, "sampleDescriptionIndex"));
    // Derived after reading, never stored.
    MP4Integer32Property* firstSample = new MP4Integer32Property(*this, "firstSample");
    firstSample->SetImplicit(true);
    // Kept as the last column, since Read() fetches the columns by number: 0, 1 and 3.
    table->AddProperty(firstSample);
}

void MP4StscAtom::Read() {
    MP4Atom::Read();

    MP4TableProperty* table = static_cast<MP4TableProperty*>(m_pProperties[3]);
    MP4Integer32Property* firstChunk = static_cast<MP4Integer32Property*>(table->GetProperty(0));
    MP4Integer32Property* samplesPerChunk = static_cast<MP4Integer32Property*>(table->GetProperty(1));
    MP4Integer32Property* firstSample = static_cast<MP4Integer32Property*>(table->GetProperty(3));

    // 32-bit arithmetic that wraps, as the track code keeps it.
    const uint32_t runs = table->GetCount();
    // Sample numbers start at 1. With runs starting at chunks 1 and 3 and 10 samples per chunk in
    // the first, the second run starts at sample 1 + (3 - 1) * 10 = 21.
    uint32_t sample = 1;
    for (uint32_t i = 0; i < runs; i++) {
        firstSample->SetValue(sample, i);
        // A run's length in chunks comes from the next run's first chunk. The last run has no
        // successor, so the sum stops before it.
        if (i + 1 < runs)
            sample += (firstChunk->GetValue(i + 1) - firstChunk->GetValue(i)) * samplesPerChunk->GetValue(i);
    }
}

}  // namespace impl
}  // namespace mp4lib
