// Channel remapping and downmix; see downmix.h.
#include "converters/downmix.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>

namespace kelvane::muxer {

namespace {

// Mixes interleaved audio frames from one speaker layout into another through a gain matrix with a
// row for each input channel and a column for each output channel. Layouts and mixdowns are first
// reduced to mode numbers with a separate LFE bit. Base matrices are kept in one fixed channel
// order, and buildMatrix rearranges them by role through the state's two channel maps, then
// applies the levels. Changing modes, maps or levels only clears matrix_initialized; hb_downmix
// rebuilds the matrix on its next call. hb_layout_remap needs no state and merely reorders
// channels.
enum Role { C = 0, L = 1, R = 2, Ls = 3, Rs = 4, Lb = 5, Rb = 6, LFE = 7 };
// Shares the slot of Ls, so buildMatrix finds a lone surround as left_surround and scales it by
// the surround level.
constexpr int S = Ls;  // the single surround channel

using Order = std::initializer_list<int>;

// Builds a map from the orders of the ten modes without and with LFE, at compile
// time, so the maps are ready before any other initialisation uses them.
constexpr hb_chan_map_t makeMap(const Order (&without)[HB_MODE_MAX + 1], const Order (&with)[HB_MODE_MAX + 1]) {
    hb_chan_map_t map{};
    for (int mode = 0; mode <= HB_MODE_MAX; ++mode)
        for (int lfe = 0; lfe < 2; ++lfe) {
            // Empty slots need -1, because 0 is already a valid role (C) and a valid position.
            std::fill(std::begin(map.role[mode][lfe]), std::end(map.role[mode][lfe]), -1);
            std::fill(std::begin(map.position[mode][lfe]), std::end(map.position[mode][lfe]), -1);
            int pos = 0;
            for (int role : (lfe ? with : without)[mode]) {
                // The two tables are inverses of each other. For {L, C, R}, role begins 1, 0, 2,
                // while position[C] is 1 and position[L] is 0.
                map.role[mode][lfe][pos] = role;
                map.position[mode][lfe][role] = pos;
                ++pos;
            }
        }
    return map;
}

constexpr float r = 0.70710678f;  // 1/sqrt(2)

// The base matrices, rows input and columns output positions in QuickTime order
// with LFE last, indexed by input and output mode without the LFE bit.
using Matrix = std::array<std::array<float, 8>, 8>;
using MatrixTable = std::array<std::array<Matrix, HB_MODE_MAX + 1>, HB_MODE_MAX + 1>;

// One input role with its gains into output columns 0 and 1.
struct Coefficient {
    int role;
    float left, right;  // for a mono output only `left` counts
};

// The lists name roles, which `pos` turns into rows; cells that no list or rule sets stay zero.
MatrixTable makeMatrices() {
    MatrixTable table{};
    const float halfSqrt3 = 0.866025f, sqrt6by4 = 0.612372f, sqrt2by4 = 0.353553f, sqrt2 = 1.41421356f;
    // Mono output, by input mode.
    // clang-format off
    const std::initializer_list<Coefficient> toMono[8] = {
        {{C, 1, 0}},
        {{L, r, 0}, {R, r, 0}},
        {{C, sqrt2, 0}, {L, r, 0}, {R, r, 0}},
        {{L, r, 0}, {R, r, 0}, {S, r, 0}},
        {{C, sqrt2, 0}, {L, r, 0}, {R, r, 0}, {S, r, 0}},
        {{L, r, 0}, {R, r, 0}, {Ls, r, 0}, {Rs, r, 0}},
        {{C, sqrt2, 0}, {L, r, 0}, {R, r, 0}, {Ls, r, 0}, {Rs, r, 0}},
        {{C, sqrt2, 0}, {L, r, 0}, {R, r, 0}, {Ls, 0.5f, 0}, {Rs, 0.5f, 0}, {Lb, 0.5f, 0}, {Rb, 0.5f, 0}}};
    // Two-channel outputs: stereo, Dolby Surround, Dolby PL II; L and R pass.
    const std::initializer_list<Coefficient> toStereo[8] = {
        {{C, r, r}},
        {},
        {{C, 1, 1}},
        {{S, r, r}},
        {{C, 1, 1}, {S, r, r}},
        {{Ls, 1, 0}, {Rs, 0, 1}},
        {{C, 1, 1}, {Ls, 1, 0}, {Rs, 0, 1}},
        {{C, 1, 1}, {Ls, r, 0}, {Rs, 0, r}, {Lb, r, 0}, {Rb, 0, r}}};
    // The surrounds enter left and right with opposite signs, so a decoder can recover them from
    // the difference of the two channels, while the centre enters both equally. A lone surround
    // sample of 1.0 gives about -0.707 and 0.707.
    const std::initializer_list<Coefficient> toDolby[8] = {
        {{C, r, r}},
        {},
        {{C, 1, 1}},
        {{S, -r, r}},
        {{C, r, r}, {S, -r, r}},
        {{Ls, -0.5f, 0.5f}, {Rs, -0.5f, 0.5f}},
        {{C, r, r}, {Ls, -r, r}, {Rs, -r, r}},
        {{C, r, r}, {Ls, -r, r}, {Rs, -r, r}, {Lb, -r, r}, {Rb, -r, r}}};
    // With seven channels, two surrounds on each side share the weight of one: 0.866025 and 0.5
    // are each multiplied by 0.70710678, giving 0.612372 and 0.353553.
    const std::initializer_list<Coefficient> toPl2[8] = {
        {{C, r, r}},
        {},
        {{C, 1, 1}},
        {{S, -r, r}},
        {{C, r, r}, {S, -r, r}},
        {{Ls, -halfSqrt3, 0.5f}, {Rs, -0.5f, halfSqrt3}},
        {{C, r, r}, {Ls, -halfSqrt3, 0.5f}, {Rs, -0.5f, halfSqrt3}},
        {{C, r, r}, {Ls, -sqrt6by4, sqrt2by4}, {Lb, -sqrt6by4, sqrt2by4}, {Rs, -sqrt2by4, sqrt6by4},
         {Rb, -sqrt2by4, sqrt6by4}}};

    // Only positions without LFE are read below, so the second set just repeats the first.
    const hb_chan_map_t qt = makeMap(
        {{C}, {L, R}, {C, L, R}, {L, R, S}, {C, L, R, S}, {L, R, Ls, Rs}, {C, L, R, Ls, Rs}, {C, L, R, Ls, Rs, Lb, Rb},
         {L, R}, {L, R}},
        {{C}, {L, R}, {C, L, R}, {L, R, S}, {C, L, R, S}, {L, R, Ls, Rs}, {C, L, R, Ls, Rs}, {C, L, R, Ls, Rs, Lb, Rb},
         {L, R}, {L, R}});
    // clang-format on
    for (int in = 0; in <= 7; ++in) {
        const auto& pos = qt.position[in][0];
        for (int out = 0; out <= HB_MODE_MAX; ++out) {
            Matrix& m = table[in][out];
            // The channel count is also the index right after the last main channel, which is
            // where LFE sits. From mode 6 to mode 1 the cell is [5][2]; a stereo output has only
            // columns 0 and 1, so the LFE is then dropped.
            const int lfeRow = nchans_tbl[in], lfeColumn = nchans_tbl[out];
            m[lfeRow][lfeColumn] = 1;  // the output's LFE, when it has one
            if (out == 0) {
                for (const Coefficient& c : toMono[in]) m[pos[c.role]][0] = c.left;
            } else if (out == 1 || out == 8 || out == 9) {
                const auto& list = out == 1 ? toStereo[in] : out == 8 ? toDolby[in] : toPl2[in];
                // The lists leave out L and R, which pass at full gain here. A mono input has
                // neither, hence the test for -1.
                if (pos[L] >= 0) m[pos[L]][0] = 1;
                if (pos[R] >= 0) m[pos[R]][1] = 1;
                for (const Coefficient& c : list) {
                    m[pos[c.role]][0] = c.left;
                    m[pos[c.role]][1] = c.right;
                }
            } else {
                // Discrete outputs: each role that both layouts have passes.
                for (int role = 0; role < 7; ++role)
                    if (pos[role] >= 0 && qt.position[out][0][role] >= 0) m[pos[role]][qt.position[out][0][role]] = 1;
            }
        }
    }
    return table;  // the Dolby input modes 8 and 9 stay all zero
}

// Built on the first call, once even if several threads arrive together, and independent of the
// initialisation order of other globals.
const MatrixTable& downmix_matrix() {
    static const MatrixTable table = makeMatrices();
    return table;
}

// Serves both as the second index of the channel maps and as the number of extra channels.
int lfeIndex(int mode) { return (mode & HB_MODE_LFE) ? 1 : 0; }
int baseMode(int mode) { return mode & ~HB_MODE_LFE; }
// These are the modes whose channel lists contain C; the two matrix-encoded outputs, 8 and 9, have
// none.
bool hasCentre(int mode) {
    const int m = baseMode(mode);
    return m == 0 || m == 2 || m == 4 || m == 6 || m == 7;
}

}  // namespace

// Main channels by base mode, without LFE. Indexes above 9 stand for no mode and hold 0.
const int nchans_tbl[16] = {1, 2, 3, 3, 4, 4, 5, 7, 2, 2, 0, 0, 0, 0, 0, 0};

// Returns 0 for a mode out of range, which hb_layout_remap takes as nothing to do. Mode 6 with LFE
// gives 5 + 1 = 6.
int hb_mode_channels(int mode) {
    if (mode < 0 || baseMode(mode) > HB_MODE_MAX) return 0;
    return nchans_tbl[baseMode(mode)] + lfeIndex(mode);
}

// clang-format off
constinit const hb_chan_map_t hb_qt_chan_map = makeMap(
    {{C}, {L, R}, {C, L, R}, {L, R, S}, {C, L, R, S}, {L, R, Ls, Rs}, {C, L, R, Ls, Rs}, {C, L, R, Ls, Rs, Lb, Rb},
     {L, R}, {L, R}},
    {{C, LFE}, {L, R, LFE}, {C, L, R, LFE}, {L, R, S, LFE}, {C, L, R, S, LFE}, {L, R, Ls, Rs, LFE},
     {C, L, R, Ls, Rs, LFE}, {C, L, R, Ls, Rs, Lb, Rb, LFE}, {L, R}, {L, R}});

// Here LFE precedes the surrounds, and with seven main channels the rear pair precedes Ls and Rs.
// The LFE lists of modes 8 and 9 are plain L and R, as hb_mixdown_to_mode gives these modes
// without the LFE bit.
constinit const hb_chan_map_t hb_smpte_chan_map = makeMap(
    {{C}, {L, R}, {L, R, C}, {L, R, S}, {L, R, C, S}, {L, R, Ls, Rs}, {L, R, C, Ls, Rs}, {L, R, C, Lb, Rb, Ls, Rs},
     {L, R}, {L, R}},
    {{C, LFE}, {L, R, LFE}, {L, R, C, LFE}, {L, R, LFE, S}, {L, R, C, LFE, S}, {L, R, LFE, Ls, Rs},
     {L, R, C, LFE, Ls, Rs}, {L, R, C, LFE, Lb, Rb, Ls, Rs}, {L, R}, {L, R}});

// LFE comes first and C sits between L and R. Remapping six channels from this map to
// hb_qt_chan_map moves C from position 2 to 0 and LFE from 0 to 5.
constinit const hb_chan_map_t hb_ac3_chan_map = makeMap(
    {{C}, {L, R}, {L, C, R}, {L, R, S}, {L, C, R, S}, {L, R, Ls, Rs}, {L, C, R, Ls, Rs}, {L, C, R, Ls, Rs, Lb, Rb},
     {L, R}, {L, R}},
    {{LFE, C}, {LFE, L, R}, {LFE, L, C, R}, {LFE, L, R, S}, {LFE, L, C, R, S}, {LFE, L, R, Ls, Rs},
     {LFE, L, C, R, Ls, Rs}, {LFE, L, C, R, Ls, Rs, Lb, Rb}, {L, R}, {L, R}});
// clang-format on

int hb_layout_to_mode(int layout) {
    // Clears bits 8 to 11, the field tested for LFE at the end, so a layout matches its case with
    // or without LFE.
    const int masked = layout & 0xFFFF0FF;
    if (masked == HB_INPUT_CH_LAYOUT_DPLII) return 0x10 | 6;  // 22
    int mode;
    switch (masked) {
    case HB_INPUT_CH_LAYOUT_MONO: mode = 0; break;
    case HB_INPUT_CH_LAYOUT_3F: mode = 2; break;
    case HB_INPUT_CH_LAYOUT_2F1R: mode = 3; break;
    case HB_INPUT_CH_LAYOUT_3F1R: mode = 4; break;
    case HB_INPUT_CH_LAYOUT_2F2R: mode = 5; break;
    case HB_INPUT_CH_LAYOUT_3F2R: mode = 6; break;
    case HB_INPUT_CH_LAYOUT_3F4R: mode = 7; break;
    // A layout not listed is handled as plain stereo.
    default: mode = 1; break;
    }
    if (layout & 0xF00) mode |= HB_MODE_LFE;
    return mode;
}

int hb_mixdown_to_mode(int mixdown) {
    switch (mixdown) {
    case HB_AMIXDOWN_MONO: return 0;
    case HB_AMIXDOWN_DOLBY: return 8;
    case HB_AMIXDOWN_DOLBYPLII: return 9;
    case HB_AMIXDOWN_6CH: return 0x10 | 6;
    default: return 1;
    }
}

// Compares modes, not channel counts: stereo into a Dolby mixdown (1 against 8) counts as a
// downmix although both have two channels.
bool hb_need_downmix(int layout, int mixdown) { return hb_layout_to_mode(layout) != hb_mixdown_to_mode(mixdown); }

// Works in place on `frames` interleaved frames. Both maps are read for the same layout, so the
// channel count does not change.
void hb_layout_remap(const hb_chan_map_t& from, const hb_chan_map_t& to, int layout, hb_sample_t* samples, int frames) {
    const int mode = hb_layout_to_mode(layout);
    const int channels = hb_mode_channels(mode);
    if (frames <= 0 || channels == 0) return;
    const int m = baseMode(mode), lfe = lfeIndex(mode);
    // A copy of the frame is needed because writing position 0 may destroy a sample that a later
    // position still has to read. Eight slots cover seven main channels and LFE.
    hb_sample_t frame[8];
    for (int f = 0; f < frames; ++f, samples += channels) {
        std::copy(samples, samples + channels, frame);
        for (int j = 0; j < channels; ++j) {
            // Each output position asks `to` which role it carries and `from` where that role was;
            // a role without a source becomes silence.
            const int role = to.role[m][lfe][j];
            const int source = role >= 0 ? from.position[m][lfe][role] : -1;
            samples[j] = source >= 0 ? frame[source] : 0;
        }
    }
}

// Starts with centre and surround levels of about -3 dB and the same channel map on both sides.
// The caller may still change levels and maps, as no matrix is built yet. Returns null when the
// modes are refused.
std::unique_ptr<hb_downmix_t> hb_downmix_init(int layout, int mixdown) {
    auto state = std::make_unique<hb_downmix_t>();
    state->clev = state->slev = 0.70710677f;
    state->level = 1;
    state->bias = 0;
    state->in_chan_map = hb_qt_chan_map;
    state->out_chan_map = hb_qt_chan_map;
    if (hb_downmix_set_mode(state.get(), layout, mixdown) != 0) return nullptr;
    return state;
}

void hb_downmix_close(std::unique_ptr<hb_downmix_t>& state) { state.reset(); }

// Returns 0, or -1 with the state untouched, because the checks come before the first write.
// Levels, bias and maps survive a change of mode.
int hb_downmix_set_mode(hb_downmix_t* state, int layout, int mixdown) {
    if (!state) return -1;
    const int in = hb_layout_to_mode(layout), out = hb_mixdown_to_mode(mixdown);
    if (baseMode(in) > HB_MODE_MAX || baseMode(out) > HB_MODE_MAX) return -1;
    state->mode_in = in;
    state->mode_out = out;
    state->nchans_in = hb_mode_channels(in);
    state->nchans_out = hb_mode_channels(out);
    state->matrix_initialized = 0;
    return 0;
}

// Replaces the overall level too, so a call after hb_downmix_adjust_level discards the adjustment.
void hb_downmix_set_level(hb_downmix_t* state, hb_sample_t clev, hb_sample_t slev, hb_sample_t level) {
    if (!state) return;
    state->clev = clev;
    state->slev = slev;
    state->level = level;
    state->matrix_initialized = 0;
}

// The bias is added while mixing and is not part of the matrix, so no rebuild is needed.
void hb_downmix_set_bias(hb_downmix_t* state, hb_sample_t bias) {
    if (state) state->bias = bias;
}

// Both maps are copied, so the caller's may go away afterwards. If either is null, the state keeps
// the maps it has.
void hb_downmix_set_chan_map(hb_downmix_t* state, const hb_chan_map_t* in, const hb_chan_map_t* out) {
    if (!state || !in || !out) return;
    state->in_chan_map = *in;
    state->out_chan_map = *out;
    state->matrix_initialized = 0;
}

namespace {

void buildMatrix(hb_downmix_t* s) {
    const int mi = baseMode(s->mode_in), mo = baseMode(s->mode_out);
    const int li = lfeIndex(s->mode_in), lo = lfeIndex(s->mode_out);
    const Matrix& base = downmix_matrix()[mi][mo];

    // Cleared first, since an earlier input layout may have had channels that the present one
    // lacks.
    s->center = s->left_surround = s->right_surround = s->rear_left_surround = s->rear_right_surround = -1;
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) s->matrix[i][j] = 0;
    for (int i = 0; i < s->nchans_in; ++i) {
        const int role = s->in_chan_map.role[mi][li][i];
        // Translates the channel's place in the caller's order into the row of the base matrix by
        // way of its role.
        const int row = role >= 0 ? hb_qt_chan_map.position[mi][li][role] : -1;
        if (row < 0) continue;
        switch (role) {
        case C: s->center = i; break;
        case Ls: s->left_surround = i; break;
        case Rs: s->right_surround = i; break;
        case Lb: s->rear_left_surround = i; break;
        case Rb: s->rear_right_surround = i; break;
        default: break;
        }
        for (int j = 0; j < s->nchans_out; ++j) {
            const int outRole = s->out_chan_map.role[mo][lo][j];
            const int column = outRole >= 0 ? hb_qt_chan_map.position[mo][lo][outRole] : -1;
            // With hb_ac3_chan_map as the input map, six channels to stereo, input 2 is C and
            // takes base row 0, which is 1 and 1. After the centre level below, C feeds each side
            // with about 0.707.
            if (column >= 0) s->matrix[i][j] = base[row][column] * s->level;
        }
    }
    // The matrix-encoded outputs 8 and 9 are left out, as their coefficients already hold fixed
    // proportions.
    if (mo <= 7) {
        // The centre is attenuated only when it is folded into other channels; an output with its
        // own centre, mono included, keeps it as it is.
        if (hasCentre(mi) && !hasCentre(mo) && s->center >= 0)
            for (int j = 0; j < 8; ++j) s->matrix[s->center][j] *= s->clev;
        // Skipped only when both sides have surround channels (modes 3 to 7). Six channels to
        // stereo scale Ls and Rs by slev; six to six leave them alone.
        if (mi < 3 || mi > 7 || mo < 3 || mo > 7)
            for (int row : {s->left_surround, s->right_surround, s->rear_left_surround, s->rear_right_surround})
                if (row >= 0)
                    for (int j = 0; j < 8; ++j) s->matrix[row][j] *= s->slev;
    }
    s->matrix_initialized = 1;
}

}  // namespace

// Divides the level by the peak gain of the mix. Stereo to mono adds two gains of 0.70710678, a
// peak of 1.41421356, so level 1 becomes about 0.707 and two full-scale inputs give 1.0. Set
// modes, maps and levels first; a second call divides the already reduced level again.
void hb_downmix_adjust_level(hb_downmix_t* state) {
    if (!state) return;
    const int mi = baseMode(state->mode_in), mo = baseMode(state->mode_out);
    // The peak gains of the common pairs, as the mixes are usually tuned.
    struct Peak {
        int in, out;
        double gain;
    };
    static constexpr Peak known[] = {{1, 0, 1.4142135623730951},
                                     {6, 8, 3.121320343559643},
                                     {6, 9, 3.0731321851865476},
                                     {7, 8, 4.535533905932738},
                                     {7, 9, 4.439157589186547}};
    double gain = 0;
    for (const Peak& p : known)
        if (p.in == mi && p.out == mo) gain = p.gain;
    if (gain == 0) {
        // Otherwise the largest sum of coefficient sizes feeding one output channel.
        const hb_sample_t level = state->level;
        // Measured at level 1, so the present level does not enter the gain; clev and slev still
        // do. Six channels to stereo with the default levels give 1 + 0.707 + 0.707 = 2.414.
        state->level = 1;
        buildMatrix(state);
        state->level = level;
        for (int j = 0; j < state->nchans_out; ++j) {
            double sum = 0;
            // Absolute values give the worst case, in which the inputs peak together with signs
            // that add up.
            for (int i = 0; i < state->nchans_in; ++i) sum += std::fabs(state->matrix[i][j]);
            gain = std::max(gain, sum);
        }
    }
    if (gain > 0) state->level = static_cast<hb_sample_t>(state->level / gain);
    // The measurement may have left a matrix built at level 1, so the next mix has to rebuild it.
    state->matrix_initialized = 0;
}

// `in` and `out` must be separate buffers: out[0] is written before out[1] is computed from the
// same input frame. Results are not clipped here.
void hb_downmix(hb_downmix_t* state, hb_sample_t* out, const hb_sample_t* in, int frames) {
    if (!state || frames <= 0) return;
    if (!state->matrix_initialized) buildMatrix(state);
    for (int f = 0; f < frames; ++f, in += state->nchans_in, out += state->nchans_out)
        for (int j = 0; j < state->nchans_out; ++j) {
            // The bias enters once for each output sample, whatever the number of inputs.
            hb_sample_t sum = state->bias;
            for (int k = 0; k < state->nchans_in; ++k) sum += in[k] * state->matrix[k][j];
            out[j] = sum;
        }
}

}  // namespace kelvane::muxer
