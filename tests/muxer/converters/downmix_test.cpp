// Channel remapping and downmix: every input layout mixed to stereo, mono,
// Dolby Surround and PL II as a table of coefficients per input channel, the
// eight-channel 3F4R + LFE layout among them, remaps that round-trip between
// the three orders, and the mode look-ups.
#include "converters/downmix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

using namespace kelvane::muxer;

namespace {

// Feeds known frames through a mixer state and compares the outputs with coefficients written out
// by hand. impulseResponse builds a state, drives it one input channel at a time and closes it;
// expectRows checks the rows it returns, so the table tests only list layouts and expected
// numbers. Other tests drive a state directly to cover consecutive frames, bias, level, peaks and
// use from several threads. The remap tests need no state, since they reorder a buffer in place
// between two channel maps. The last test covers the look-ups from layouts and mixdowns to mode
// numbers.
constexpr float r = 0.70710678f;

// The output of mixing a unit impulse on each input channel (QuickTime order,
// LFE last): one row per input channel.
std::vector<std::vector<float>> impulseResponse(int layout, int mixdown) {
    // ASSERT macros cannot be used in a function that returns a value, so a failed init is
    // recorded and an empty table returned; expectRows then stops at the row count.
    auto state = hb_downmix_init(layout, mixdown);
    EXPECT_NE(state, nullptr);
    if (!state) return {};
    std::vector<std::vector<float>> rows;
    for (int k = 0; k < state->nchans_in; ++k) {
        // No coefficient comes near 99, so an output that the mixer adds to or leaves alone,
        // instead of setting it, shows up as a mismatch. Both buffers are new for each channel, so
        // no earlier impulse lingers.
        std::vector<float> in(state->nchans_in, 0.0f), out(state->nchans_out, 99.0f);
        in[k] = 1;
        hb_downmix(state.get(), out.data(), in.data(), 1);
        rows.push_back(out);
    }
    // Closing takes the owning pointer itself and has to leave it null, which the next check
    // relies on.
    hb_downmix_close(state);
    EXPECT_EQ(state, nullptr);
    return rows;
}

// Returns void because ASSERT_EQ leaves by a plain return. The size checks guard the indexing
// below them, and a failed one ends only this call, so the caller's loop still reaches its next
// case.
void expectRows(const std::vector<std::vector<float>>& got, const std::vector<std::vector<float>>& want,
                const char* name) {
    ASSERT_EQ(got.size(), want.size()) << name;
    for (std::size_t k = 0; k < want.size(); ++k) {
        ASSERT_EQ(got[k].size(), want[k].size()) << name << " input " << k;
        for (std::size_t j = 0; j < want[k].size(); ++j)
            EXPECT_NEAR(got[k][j], want[k][j], 1e-5) << name << " input " << k << " output " << j;
    }
}

TEST(Downmix, EveryLayoutToStereo) {
    const int lfe = HB_INPUT_CH_LAYOUT_HAS_LFE;
    const float h = 0.5f;  // 1/sqrt(2) twice: the matrix's and the surround level
    const struct {
        const char* name;
        int layout;
        // One {left, right} pair per input, in the order centre, left, right, surrounds, LFE,
        // without the channels a layout lacks. For 3F4R the left column adds up to 0.7071 + 1 +
        // 0.5 + 0.5 = 2.7071, so an unadjusted mix can exceed full scale.
        std::vector<std::vector<float>> rows;
    } cases[] = {
        {"mono", HB_INPUT_CH_LAYOUT_MONO, {{h, h}}},
        {"stereo", HB_INPUT_CH_LAYOUT_STEREO, {{1, 0}, {0, 1}}},
        {"stereo + LFE", HB_INPUT_CH_LAYOUT_STEREO | lfe, {{1, 0}, {0, 1}, {0, 0}}},
        {"3F", HB_INPUT_CH_LAYOUT_3F, {{r, r}, {1, 0}, {0, 1}}},
        {"2F1R", HB_INPUT_CH_LAYOUT_2F1R, {{1, 0}, {0, 1}, {h, h}}},
        {"3F1R", HB_INPUT_CH_LAYOUT_3F1R, {{r, r}, {1, 0}, {0, 1}, {h, h}}},
        {"2F2R", HB_INPUT_CH_LAYOUT_2F2R, {{1, 0}, {0, 1}, {r, 0}, {0, r}}},
        {"3F2R", HB_INPUT_CH_LAYOUT_3F2R, {{r, r}, {1, 0}, {0, 1}, {r, 0}, {0, r}}},
        {"5.1", HB_INPUT_CH_LAYOUT_3F2R | lfe, {{r, r}, {1, 0}, {0, 1}, {r, 0}, {0, r}, {0, 0}}},
        {"3F4R", HB_INPUT_CH_LAYOUT_3F4R, {{r, r}, {1, 0}, {0, 1}, {h, 0}, {0, h}, {h, 0}, {0, h}}},
        {"7.1", HB_INPUT_CH_LAYOUT_3F4R | lfe, {{r, r}, {1, 0}, {0, 1}, {h, 0}, {0, h}, {h, 0}, {0, h}, {0, 0}}},
    };
    for (const auto& c : cases) expectRows(impulseResponse(c.layout, HB_AMIXDOWN_STEREO), c.rows, c.name);
}

TEST(Downmix, MonoDolbyAndProLogicOutputs) {
    const int lfe = HB_INPUT_CH_LAYOUT_HAS_LFE;
    // s3 is sqrt(3)/2. The other two are s3 and 0.5 each times 1/sqrt(2): 0.866025 * 0.707107 =
    // 0.612372 and 0.5 * 0.707107 = 0.353553.
    const float s3 = 0.866025f, s6 = 0.612372f, s2 = 0.353553f;
    const struct {
        const char* name;
        int layout;
        int mixdown;
        // A row is as wide as the output: one value for mono, two for the matrixed mixes, six for
        // the kept layout. The Dolby rows give both surrounds the same pair of opposite signs, so
        // Ls = Rs = 1 adds -1.4142 to the left and +1.4142 to the right. The PL II pairs differ by
        // side, which keeps the two surrounds apart.
        std::vector<std::vector<float>> rows;
    } cases[] = {
        {"stereo to mono", HB_INPUT_CH_LAYOUT_STEREO, HB_AMIXDOWN_MONO, {{r}, {r}}},
        {"5.1 to mono", HB_INPUT_CH_LAYOUT_3F2R | lfe, HB_AMIXDOWN_MONO, {{1.4142136f}, {r}, {r}, {0.5f}, {0.5f}, {0}}},
        {"7.1 to mono",
         HB_INPUT_CH_LAYOUT_3F4R | lfe,
         HB_AMIXDOWN_MONO,
         {{1.4142136f}, {r}, {r}, {0.5f * r}, {0.5f * r}, {0.5f * r}, {0.5f * r}, {0}}},
        {"5.1 to Dolby Surround",
         HB_INPUT_CH_LAYOUT_3F2R | lfe,
         HB_AMIXDOWN_DOLBY,
         {{r, r}, {1, 0}, {0, 1}, {-r, r}, {-r, r}, {0, 0}}},
        {"2F1R to Dolby Surround", HB_INPUT_CH_LAYOUT_2F1R, HB_AMIXDOWN_DOLBY, {{1, 0}, {0, 1}, {-r, r}}},
        {"2F2R to Dolby Surround",
         HB_INPUT_CH_LAYOUT_2F2R,
         HB_AMIXDOWN_DOLBY,
         {{1, 0}, {0, 1}, {-0.5f, 0.5f}, {-0.5f, 0.5f}}},
        {"5.1 to PL II",
         HB_INPUT_CH_LAYOUT_3F2R | lfe,
         HB_AMIXDOWN_DOLBYPLII,
         {{r, r}, {1, 0}, {0, 1}, {-s3, 0.5f}, {-0.5f, s3}, {0, 0}}},
        {"7.1 to PL II",
         HB_INPUT_CH_LAYOUT_3F4R | lfe,
         HB_AMIXDOWN_DOLBYPLII,
         {{r, r}, {1, 0}, {0, 1}, {-s6, s2}, {-s2, s6}, {-s6, s2}, {-s2, s6}, {0, 0}}},
        {"5.1 kept as six channels",
         HB_INPUT_CH_LAYOUT_3F2R | lfe,
         HB_AMIXDOWN_6CH,
         {{1, 0, 0, 0, 0, 0},
          {0, 1, 0, 0, 0, 0},
          {0, 0, 1, 0, 0, 0},
          {0, 0, 0, 1, 0, 0},
          {0, 0, 0, 0, 1, 0},
          {0, 0, 0, 0, 0, 1}}},
    };
    for (const auto& c : cases) expectRows(impulseResponse(c.layout, c.mixdown), c.rows, c.name);
}

TEST(Downmix, FramesInSequenceWithBiasAndLevel) {
    auto state = hb_downmix_init(HB_INPUT_CH_LAYOUT_3F2R | HB_INPUT_CH_LAYOUT_HAS_LFE, HB_AMIXDOWN_STEREO);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->nchans_in, 6);
    EXPECT_EQ(state->nchans_out, 2);
    // C, L, R, Ls, Rs, LFE for two frames.
    const float in[12] = {1, 2, 3, 4, 5, 6, 0, 1, 0, 0, 0, 9};
    float out[4] = {};
    // Frames are interleaved, so the second starts at in[6] and lands in out[2]. The first left
    // output is 2 + 0.7071 + 2.8284 = 5.5355. The second frame holds only a left sample of 1 and
    // an LFE of 9, which must not leak into the result.
    hb_downmix(state.get(), out, in, 2);
    EXPECT_NEAR(out[0], 2 + r * 1 + r * 4, 1e-5);
    EXPECT_NEAR(out[1], 3 + r * 1 + r * 5, 1e-5);
    EXPECT_NEAR(out[2], 1, 1e-6);
    EXPECT_NEAR(out[3], 0, 1e-6);
    // Centre and surround weights become 1 and the overall level 0.5. The bias is added after the
    // scaling: 0.25 + 0.5 * 7 = 3.75, whereas scaling it as well would give 3.625.
    hb_downmix_set_level(state.get(), 1, 1, 0.5f);
    hb_downmix_set_bias(state.get(), 0.25f);
    hb_downmix(state.get(), out, in, 1);
    EXPECT_NEAR(out[0], 0.25f + 0.5f * (2 + 1 + 4), 1e-5);
    // Nothing happens for no frames.
    out[0] = 42;
    hb_downmix(state.get(), out, in, 0);
    EXPECT_EQ(out[0], 42);
}

TEST(Downmix, AdjustedLevelKeepsEveryOutputWithinFullScale) {
    const struct {
        int layout;
        int mixdown;
        // The largest sum of absolute weights reaching one output. 3F2R to Dolby gives 1 + 3 *
        // 0.7071 = 3.1213, and to PL II 1 + 0.7071 + 0.8660 + 0.5 = 3.0731; the adjusted level is
        // the reciprocal, about 0.3204 and 0.3254.
        double peak;
    } cases[] = {{HB_INPUT_CH_LAYOUT_STEREO, HB_AMIXDOWN_MONO, 1.4142135623730951},
                 {HB_INPUT_CH_LAYOUT_3F2R, HB_AMIXDOWN_DOLBY, 3.121320343559643},
                 {HB_INPUT_CH_LAYOUT_3F2R, HB_AMIXDOWN_DOLBYPLII, 3.0731321851865476},
                 {HB_INPUT_CH_LAYOUT_3F4R, HB_AMIXDOWN_DOLBY, 4.535533905932738},
                 {HB_INPUT_CH_LAYOUT_3F4R, HB_AMIXDOWN_DOLBYPLII, 4.439157589186547}};
    for (const auto& c : cases) {
        auto state = hb_downmix_init(c.layout, c.mixdown);
        ASSERT_NE(state, nullptr);
        hb_downmix_adjust_level(state.get());
        EXPECT_NEAR(state->level, 1 / c.peak, 1e-6) << std::hex << c.layout << " " << c.mixdown;
    }
    // Full-scale input of either sign on every channel stays within full scale.
    for (int layout :
         {HB_INPUT_CH_LAYOUT_3F2R | HB_INPUT_CH_LAYOUT_HAS_LFE, HB_INPUT_CH_LAYOUT_3F4R, HB_INPUT_CH_LAYOUT_3F1R})
        for (int mixdown : {HB_AMIXDOWN_MONO, HB_AMIXDOWN_STEREO}) {
            auto state = hb_downmix_init(layout, mixdown);
            hb_downmix_adjust_level(state.get());
            // Bit k of the counter picks the sign of channel k, so 5 puts channels 0 and 2 at +1
            // and the others at -1. A weighted sum is largest at such corners, so values in
            // between need no test; seven channels make 128 frames.
            for (int signs = 0; signs < (1 << state->nchans_in); ++signs) {
                std::vector<float> in(state->nchans_in), out(state->nchans_out);
                for (int k = 0; k < state->nchans_in; ++k) in[k] = (signs >> k) & 1 ? 1.0f : -1.0f;
                hb_downmix(state.get(), out.data(), in.data(), 1);
                for (float v : out) EXPECT_LE(std::fabs(v), 1.0f + 1e-5f);
            }
        }
}

TEST(Downmix, StatesOfSeveralThreadsShareTheBaseMatrices) {
    // One converter per thread; the base matrices are made once, on first use.
    std::vector<std::thread> threads;
    // Sized before the threads start and never resized, so each thread writes its own element
    // without a lock. The index is captured by value because the loop goes on changing it.
    std::vector<float> left(8);
    for (std::size_t t = 0; t < left.size(); ++t)
        threads.emplace_back([t, &left] {
            auto state = hb_downmix_init(HB_INPUT_CH_LAYOUT_3F2R | HB_INPUT_CH_LAYOUT_HAS_LFE, HB_AMIXDOWN_STEREO);
            const float in[6] = {1, 1, 0, 0, 0, 0};
            float out[2] = {};
            hb_downmix(state.get(), out, in, 1);
            left[t] = out[0];
        });
    // Joining comes before the reads: it makes every thread's write visible. Centre and left at 1
    // give 1 + 0.7071 on the left.
    for (auto& thread : threads) thread.join();
    for (float l : left) EXPECT_NEAR(l, 1 + r, 1e-5);
}

TEST(ChannelRemap, SmpteFiveOneToQuickTime) {
    float frame[6] = {1, 2, 3, 4, 5, 6};  // L R C LFE Ls Rs
    // The first map describes the order the frame is in, the second the order wanted; the frame is
    // rewritten in place.
    hb_layout_remap(hb_smpte_chan_map, hb_qt_chan_map, HB_INPUT_CH_LAYOUT_3F2R | HB_INPUT_CH_LAYOUT_HAS_LFE, frame, 1);
    EXPECT_EQ(std::vector<float>(frame, frame + 6), (std::vector<float>{3, 1, 2, 5, 6, 4}));
}

TEST(ChannelRemap, SmpteQuickTimeAc3RoundTripsForEveryLayout) {
    const int layouts[] = {HB_INPUT_CH_LAYOUT_MONO, HB_INPUT_CH_LAYOUT_STEREO, HB_INPUT_CH_LAYOUT_3F,
                           HB_INPUT_CH_LAYOUT_2F1R, HB_INPUT_CH_LAYOUT_3F1R,   HB_INPUT_CH_LAYOUT_2F2R,
                           HB_INPUT_CH_LAYOUT_3F2R, HB_INPUT_CH_LAYOUT_3F4R};
    for (int base : layouts)
        for (int layout : {base, base | HB_INPUT_CH_LAYOUT_HAS_LFE}) {
            const int channels = hb_mode_channels(hb_layout_to_mode(layout));
            ASSERT_GT(channels, 0);
            std::vector<float> samples(channels * 3), original;
            // Every sample in the three frames has its own value, so a swapped, doubled or lost
            // one cannot go unnoticed, nor can a mix-up between frames.
            for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = float(i + 1);
            original = samples;
            hb_layout_remap(hb_smpte_chan_map, hb_qt_chan_map, layout, samples.data(), 3);
            // In QuickTime order the LFE is last and the centre first where there is one.
            hb_layout_remap(hb_qt_chan_map, hb_ac3_chan_map, layout, samples.data(), 3);
            if (layout & HB_INPUT_CH_LAYOUT_HAS_LFE) {
                // The low four bits of the mode select the layout, index 1 the variant with an
                // LFE, and slot 7 holds the LFE's place in the frame. For 5.1 that is 3, so the
                // AC-3 frame has to begin with original[3], which is 4.
                const int smpteLfe = hb_smpte_chan_map.position[hb_layout_to_mode(layout) & 0xF][1][7];
                EXPECT_EQ(samples[0], original[smpteLfe]) << std::hex << layout;  // AC-3 puts it first
            }
            hb_layout_remap(hb_ac3_chan_map, hb_smpte_chan_map, layout, samples.data(), 3);
            EXPECT_EQ(samples, original) << std::hex << layout;
        }
}

TEST(Modes, LayoutsAndMixdowns) {
    // Modes carry the LFE as 0x10 on top of the layout number: 0x11 is stereo plus LFE, three
    // channels, and 0x17 is seven plus one.
    EXPECT_EQ(hb_layout_to_mode(0x220120), 0x11);
    EXPECT_EQ(hb_mode_channels(0x11), 3);
    EXPECT_EQ(hb_layout_to_mode(HB_INPUT_CH_LAYOUT_DPLII), 22);
    EXPECT_EQ(hb_layout_to_mode(HB_INPUT_CH_LAYOUT_3F4R | HB_INPUT_CH_LAYOUT_HAS_LFE), 0x17);
    EXPECT_EQ(hb_mode_channels(0x17), 8);
    EXPECT_EQ(hb_layout_to_mode(0x12045), 1);
    EXPECT_EQ(hb_layout_to_mode(0x12345), 0x11);
    EXPECT_EQ(hb_mixdown_to_mode(HB_AMIXDOWN_STEREO), 1);
    EXPECT_EQ(hb_mixdown_to_mode(HB_AMIXDOWN_MONO), 0);
    EXPECT_EQ(hb_mixdown_to_mode(HB_AMIXDOWN_DOLBY), 8);
    EXPECT_EQ(hb_mixdown_to_mode(HB_AMIXDOWN_DOLBYPLII), 9);
    EXPECT_EQ(hb_mixdown_to_mode(HB_AMIXDOWN_6CH), 22);
    // A mixdown value that matches none of the constants above yields the same mode as stereo.
    EXPECT_EQ(hb_mixdown_to_mode(12345), 1);
    EXPECT_FALSE(hb_need_downmix(HB_INPUT_CH_LAYOUT_STEREO, HB_AMIXDOWN_STEREO));
    EXPECT_FALSE(hb_need_downmix(HB_INPUT_CH_LAYOUT_3F2R | HB_INPUT_CH_LAYOUT_HAS_LFE, HB_AMIXDOWN_6CH));
    EXPECT_TRUE(hb_need_downmix(HB_INPUT_CH_LAYOUT_3F4R, HB_AMIXDOWN_STEREO));
    // Without a state there is nothing to configure, and the call reports -1 instead of
    // dereferencing it.
    EXPECT_EQ(hb_downmix_set_mode(nullptr, HB_INPUT_CH_LAYOUT_STEREO, HB_AMIXDOWN_STEREO), -1);
    EXPECT_EQ(nchans_tbl[7], 7);
    EXPECT_EQ(nchans_tbl[10], 0);
}

}  // namespace
