// The protected sample entries 'enca' and 'encv' of a file that ffmpeg
// encrypted with cenc-aes-ctr: read with their 'sinf' and written back byte
// for byte, box by box and as a whole file.
#include <gtest/gtest.h>

#include <string>

#include "roundtrip.h"
#include "testsupport.h"

using namespace kelvane::test;

namespace {

std::string cencMp4() {
    return fixture("cenc.mp4",
                   "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=160x120:rate=10 -f lavfi "
                   "-i sine=sample_rate=44100 -t 1 -c:v libx264 -preset ultrafast -c:a aac "
                   "-encryption_scheme cenc-aes-ctr -encryption_key 76a6c65c5ea762046bd749a2e632ccbb "
                   "-encryption_kid a7e61c373e219033c21091fa607bf3b8 -f mp4 {out}");
}

TEST(ProtectedEntries, AnFfmpegCencFileComesBackUnchanged) {
    const std::string path = cencMp4();
    EXPECT_TRUE(boxesRoundTrip(path, BoxSelection::ofTypes({"encv", "enca", "sinf", "frma", "schm", "stsd"})));
    const FileRewriteReport report = rewriteFile(path, scratchPath("rewritten.mp4"));
    EXPECT_TRUE(report.ok()) << report.error;
    EXPECT_TRUE(report.identical);
}

}  // namespace
