/*
 * Sets up the bench on which the encode queue is run and watched. SetUp stores quick device
 * presets, points the program at the built executables and registers the test object as the
 * encoder's status area and both delegates. A test fills items, usually from readyItem, and calls
 * runQueue, which starts the first ready item and turns the event loop until encodeComplete raises
 * runsEnded. Each callback also calls note, so the status history grows as the run proceeds.
 * fakeLibexec swaps the executables for shell scripts whose behaviour a test steers with files
 * beside the output.
 */
#include "drivertest.h"

#include "AuxiliaryExecutables.h"
#include "MDB_Devices.h"
#include "testsupport.h"
#include "eventLoop.h"
#include "handbrake.h"

#include <QDir>
#include <QFile>

namespace kt = kelvane::test;

namespace {}  // namespace

void DriverTest::SetUp() {
    MediaTest::SetUp();
    set("Chapter Markers", true);
    set("Native Framerate", false);
    set("Add iTunes", false);
    QVariantMap store = MDB_Devices::defaultDevices();
    // A preset needs both its name in the "Devices" list and an entry under that name, which the
    // next two inserts add.
    store.insert("Devices", store.value("Devices").toStringList() << "Test"
                                                                  << "TestHD");
    store.insert("Test", handbrake::quickDevice(false));
    store.insert("TestHD", handbrake::quickDevice(true));
    ASSERT_TRUE(MDB_Devices::createUserFile(store));
    out = path("out");
    QDir().mkpath(out);
    qputenv("KELVANE_LIBEXEC_DIR", realLibexec().toUtf8());
    encoder.setStatusArea(this);
    encoder.setStatusDelegate(this);
    encoder.setEncoderDelegate(this);
    // The function reads items at each call, so a test can fill the list after SetUp.
    encoder.setEncodeList([this] { return items; });
}

// The encoder is a member and outlives this call, so it is detached here from the test it reports
// to.
void DriverTest::TearDown() {
    AuxiliaryExecutables::setTemporaryFolder(QString());
    encoder.setStatusArea(nullptr);
    encoder.setStatusDelegate(nullptr);
    encoder.setEncoderDelegate(nullptr);
}

// Adds a status just when it differs from the item's last one: 1, 1, 2, 1 is kept as 1, 2, 1.
// Changes between two callbacks go unseen.
void DriverTest::note() {
    for (const auto& item : items) {
        QList<int>& h = history[item.get()];
        if (h.isEmpty() || h.last() != item->status()) h << item->status();
    }
}

void DriverTest::waitUntil(const std::function<bool()>& done) { kelvane::test::waitUntil(done); }

// Describes the title and its audio track by hand, so no scan is needed before encoding. Episode 2
// in folder F gets the output F/Show - s01e02.m4v.
std::shared_ptr<MDI_TvShow> DriverTest::readyItem(const QString& source, const QString& size, int episode,
                                                  const QString& folder) {
    auto item = std::make_shared<MDI_TvShow>();
    item->setInPath(source);
    auto title = std::make_shared<Title>();
    title->setID(1);
    title->setSize(size);
    title->setCodec("h264");
    title->setIsStreaming(true);
    title->setStream(source);
    title->setChapterMarkers({"Intro"});
    title->setIncludeMarkers(true);
    auto audio = std::make_shared<AudioTrack>();
    audio->setOrigIndex(1);
    audio->setName("eng");
    audio->setIsoType("iso639-2");
    audio->setIsoName("eng");
    audio->setInclude(true);
    title->setAudioTracks({audio});
    item->AddTitle(title);
    item->setName(QStringLiteral("Episode %1").arg(episode));
    item->setTag("Show", tag::tvShow);
    item->setTag("1", tag::tvSeason);
    item->setTag(QString::number(episode), tag::tvEpisode);
    item->setTag(QStringLiteral("Episode %1").arg(episode), tag::name);
    // Must be a name SetUp has stored; a test for the other preset sets "TestHD" itself.
    item->setPrimaryDevice("Test");
    item->setSecondaryDevice("Test");
    item->setOutPath(QStringLiteral("%1/Show - s01e%2.m4v").arg(folder).arg(episode, 2, 10, QLatin1Char('0')));
    item->setStatus(MDI_Media::Ready);
    return item;
}

// Expects items to be filled, with at least one Ready. A failed ASSERT leaves just this helper,
// and the calling test goes on.
void DriverTest::runQueue() {
    note();
    // Comparing with the earlier count lets one test run the queue several times.
    const int before = runsEnded;
    std::shared_ptr<MDI_Media> first;
    for (const auto& item : items)
        if (item->status() == MDI_Media::Ready) {
            first = item;
            break;
        }
    ASSERT_TRUE(first);
    ASSERT_TRUE(encoder.startMovieEncoding(first));
    waitUntil([&] { return runsEnded > before; });
    note();
}

QString DriverTest::realLibexec() { return QStringLiteral(KELVANE_BUILD_LIBEXEC_DIR); }

QString DriverTest::fakeLibexec(bool fakeMuxer) {
    const QString dir = path("libexec");
    QDir().mkpath(dir);
    QFile encoderScript(dir + "/Kelvane_Zorv_Encoder");
    encoderScript.remove();
    encoderScript.open(QIODevice::WriteOnly);
    // The loop walks the arguments to find the one after --output. For Show.part.m4v the item is
    // Show.m4v, so the snippet looked for is Show.m4v.fake. The template is copied before the
    // snippet runs, which can therefore change or delete the output.
    encoderScript.write(
        ("#!/bin/sh\n"
         "out=\n"
         "while [ $# -gt 0 ]; do [ \"$1\" = --output ] && out=$2; shift; done\n"
         "case $out in *.part.m4v) item=${out%.part.m4v}.m4v ;; *) item=$out ;; esac\n"
         "cp '" +
         templateMp4().toUtf8() +
         "' \"$out\"\n"
         "code=0\n"
         "if [ -f \"$item.fake\" ]; then . \"$item.fake\"; else\n"
         "  echo '[10:00:00] sync: got 50 frames, 50 expected' >&2; fi\n"
         "exit $code\n"));
    encoderScript.close();
    encoderScript.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // An earlier call may have left a link to the real tool here. Writing through it would
    // overwrite that tool, and a new link cannot be made over an existing name.
    QFile::remove(dir + "/Kelvane_Zorv_Muxer");
    if (fakeMuxer) {
        // Records its arguments; runs "<dest>.muxfake" as shell when it exists, else
        // prints a few progress lines, writes a partial destination and fails.
        QFile muxerScript(dir + "/Kelvane_Zorv_Muxer");
        muxerScript.open(QIODevice::WriteOnly);
        // The second argument is the destination. The snippet is sourced, so an exit in it ends
        // the script before the partial file is written.
        muxerScript.write(
            "#!/bin/sh\n"
            "printf '%s\\n' \"$@\" > \"$2.args\"\n"
            "if [ -f \"$2.muxfake\" ]; then . \"$2.muxfake\"; fi\n"
            "echo Muxing:Started >&2\n"
            "echo Muxing:40% >&2\n"
            "echo partial > \"$2\"\n"
            "exit 255\n");
        muxerScript.close();
        muxerScript.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    } else {
        QFile::link(realLibexec() + "/Kelvane_Zorv_Muxer", dir + "/Kelvane_Zorv_Muxer");
    }
    // Replaces the folder set in SetUp, so call this before the queue is started.
    qputenv("KELVANE_LIBEXEC_DIR", dir.toUtf8());
    return dir;
}

namespace {

// The sources' sound: beeps at uneven times, by which the muxing tool finds
// where a kept picture lies in the transcode of its film.
const std::string beeps =
    "-f lavfi -i \"aevalsrc='0.5*(between(t,0.2,0.26)+between(t,0.7,0.76)+between(t,1.5,1.56))"
    "*sin(2*PI*1000*t)':s=48000:d=2\" ";

}  // namespace

// 25 frames a second for 2 seconds make the 50 frames that the fake transcoder reports.
QString DriverTest::smallSource() {
    return QString::fromStdString(kt::fixture(
        "drivers_small.mkv", "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=2 " +
                                 beeps + "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -f matroska {out}"));
}

QString DriverTest::hdSource() {
    return QString::fromStdString(kt::fixture(
        "drivers_hd.mkv", "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=1280x720:rate=25:duration=2 " + beeps +
                              "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -f matroska {out}"));
}

QString DriverTest::templateMp4() { return QString::fromStdString(kt::media::h264Aac()); }
