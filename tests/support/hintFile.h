// Helpers of the RTP hint tests: a file being created with an audio track and
// a hint track for it, the hint records written to and read from bytes, and
// the byte fixtures of a hint, a packet and a sample data entry.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "impl.h"
#include "rtphint.h"
#include "rtphinttrack.h"
#include "bytes.h"
#include "failureOf.h"
#include "testsupport.h"

namespace kelvane::test {

using mp4lib::impl::MP4File;
using mp4lib::impl::MP4RtpHint;
using mp4lib::impl::MP4RtpHintTrack;
using mp4lib::impl::MP4RtpImmediateData;
using mp4lib::impl::MP4RtpNullData;
using mp4lib::impl::MP4RtpPacket;
using mp4lib::impl::MP4RtpSampleData;
using mp4lib::impl::MP4RtpSampleDescriptionData;

// A file being created with an audio track (time scale 90000) and a hint
// track for it, with payload 96 set.
struct HintFile {
    std::string path = kelvane::test::scratchDir() + "/rtphint.mp4";
    MP4File file;
    uint32_t audio = 0, hint = 0;
    MP4RtpHintTrack* track = nullptr;

    HintFile() {
        file.Create(path.c_str(), 0);
        audio = file.AddAudioTrack(90000, 1024, 0x40);
        hint = file.AddHintTrack(audio);
        track = dynamic_cast<MP4RtpHintTrack*>(file.GetTrack(hint));
        uint8_t number = 96;
        file.SetHintTrackRtpPayload(hint, "mpeg4-generic", &number, 0, nullptr, true, true);
    }

    Bytes write(MP4RtpHint& hint) {
        file.EnableMemoryBuffer();
        hint.Write(file);
        uint8_t* bytes = nullptr;
        uint64_t size = 0;
        file.DisableMemoryBuffer(&bytes, &size);
        Bytes out(bytes, bytes + size);
        MP4Free(bytes);
        return out;
    }

    // Reads bytes as a hint; the failure's message, or "" on success.
    std::string read(Bytes bytes, MP4RtpHint& into) {
        std::string message;
        {
            MP4File::MemoryBufferScope buffer(file, bytes.data(), bytes.size());
            auto x = thrownBy([&] { into.Read(file); });
            if (x) return x->message;
            buffer.Take(nullptr, nullptr);
        }
        return "";
    }
};

inline const Bytes kHintHeader1 = {0x00, 0x01, 0x00, 0x00};
inline const Bytes kPacket96Marker = {0, 0, 0, 0, 0x00, 0xE0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
inline const Bytes kSampleEntry = {0x02, 0x00, 0x00, 0x64, 0, 0, 0, 1, 0, 0, 0, 0, 0x00, 0x01, 0x00, 0x01};

}  // namespace kelvane::test
