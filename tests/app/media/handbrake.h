// The scan and transcode tests' source and their way of running HandBrakeCLI: an
// ffmpeg-made Matroska file (H.264 1280x720 at 25 fps, 3 s; an English and a French AAC
// track; English and French SubRip subtitles showing "Hello there" from 0.2 to 2.8 s;
// chapters "Intro" from 0 to 1.5 s and "Act 1, Part 2" to the end), and HandBrakeCLI
// started through QProcess with both output streams collected.
#pragma once

#include "testsupport.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace handbrake {

// The tests' quick device preset: x264 ultrafast into at most 320x240, one stereo AAC
// track per source track ("HD" and a 1920 width for the HD rendition).
inline QVariantMap quickDevice(bool hd = false) {
    return {
        {"HD", hd},
        {"width", hd ? 1920 : 320},
        {"video encoder", "--encoder x264 --encoder-preset ultrafast --vb 300"},
        {"video framerate", "--rate 25 --cfr"},
        {"destination", "--format av_mp4"},
        {"picture", "--maxWidth 320 --maxHeight 240 --modulus 2"},
        {"misc", ""},
        {"audio encoder", "--audio-fallback av_aac"},
        {"audio track", "--audio % --aencoder av_aac --ab 64 --mixdown stereo"},
    };
}

inline std::string source() {
    return kelvane::test::fixture(
        "scan_source.mkv",
        "d=$(mktemp -d) && "
        "printf '1\\n00:00:00,200 --> 00:00:02,800\\nHello there\\n\\n' > $d/s.srt && "
        "printf ';FFMETADATA1\\n[CHAPTER]\\nTIMEBASE=1/1000\\nSTART=0\\nEND=1500\\ntitle=Intro\\n"
        "[CHAPTER]\\nTIMEBASE=1/1000\\nSTART=1500\\nEND=3000\\ntitle=Act 1, Part 2\\n' > $d/ch.txt && "
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=1280x720:rate=25:duration=3 "
        "-f lavfi -i sine=frequency=440:duration=3 -f lavfi -i sine=frequency=660:duration=3 "
        "-i $d/s.srt -i $d/s.srt -i $d/ch.txt -map 0 -map 1 -map 2 -map 3 -map 4 -map_metadata 5 -map_chapters 5 "
        "-c:v libx264 -preset ultrafast -c:a aac -c:s srt -metadata:s:a:0 language=eng -metadata:s:a:1 language=fra "
        "-metadata:s:s:0 language=eng -metadata:s:s:1 language=fra -f matroska {out}; s=$?; rm -rf $d; exit $s");
}

struct Run {
    int status = -1;  // exit status; -1 when it did not start or crashed
    QString out, err;
};

// Runs HandBrakeCLI (or the program named first in `arguments` when `withProgram`).
inline Run run(QStringList arguments, bool withProgram = false) {
    QString program = QStringLiteral("HandBrakeCLI");
    if (withProgram && !arguments.isEmpty()) program = arguments.takeFirst();
    QProcess process;
    process.start(program, arguments);
    Run result;
    if (!process.waitForStarted(-1)) return result;
    // An empty input, not /dev/null, which some sandboxes make a plain file that holds
    // what others wrote to it: HandBrakeCLI reads its input as keys ("p" pauses it).
    process.closeWriteChannel();
    process.waitForFinished(-1);
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    if (process.exitStatus() == QProcess::NormalExit) result.status = process.exitCode();
    return result;
}

}  // namespace handbrake
