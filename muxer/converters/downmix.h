// Channel remapping and downmix over interleaved 32-bit float PCM: layouts as
// modes, reordering frames between the QuickTime, SMPTE and AC-3 channel
// orders, and mixing any layout up to 3F4R with LFE (eight channels) down to
// mono, stereo, Dolby Surround or Dolby Pro Logic II through an 8 x 8 matrix.
//
// A mode's low 4 bits select the layout (0 mono, 1 stereo, 2 3F, 3 2F1R, 4 3F1R,
// 5 2F2R, 6 3F2R, 7 3F4R, 8 Dolby Surround, 9 Dolby PL II) and bit 4 (0x10) adds
// an LFE channel. Channel roles: 0 C, 1 L, 2 R, 3 Ls (or the single S), 4 Rs,
// 5 Lb, 6 Rb, 7 LFE. Nothing here allocates while mixing; a state is used by
// one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

namespace kelvane::muxer {

using hb_sample_t = float;

inline constexpr int HB_MODE_LFE = 0x10;
inline constexpr int HB_MODE_MAX = 9;  // largest mode without the LFE bit

// Layout codes (as the decoder reports them) and mixdown codes.
inline constexpr int HB_INPUT_CH_LAYOUT_MONO = 0x0110010;
inline constexpr int HB_INPUT_CH_LAYOUT_STEREO = 0x0220020;
inline constexpr int HB_INPUT_CH_LAYOUT_3F = 0x0430030;
inline constexpr int HB_INPUT_CH_LAYOUT_2F1R = 0x0521021;
inline constexpr int HB_INPUT_CH_LAYOUT_3F1R = 0x0631031;
inline constexpr int HB_INPUT_CH_LAYOUT_2F2R = 0x0722022;
inline constexpr int HB_INPUT_CH_LAYOUT_3F2R = 0x0832032;
inline constexpr int HB_INPUT_CH_LAYOUT_3F4R = 0x0A34034;
inline constexpr int HB_INPUT_CH_LAYOUT_HAS_LFE = 0x0000100;
inline constexpr int HB_INPUT_CH_LAYOUT_DPLII = 0x0942042;  // read as six discrete channels

inline constexpr int HB_AMIXDOWN_MONO = 0x01000001;
inline constexpr int HB_AMIXDOWN_STEREO = 0x02002022;
inline constexpr int HB_AMIXDOWN_DOLBY = 0x042070A2;
inline constexpr int HB_AMIXDOWN_DOLBYPLII = 0x084094A2;
inline constexpr int HB_AMIXDOWN_6CH = 0x10089176;

// Channel counts of the modes without LFE (ten modes, then zeros).
extern const int nchans_tbl[16];
// The channel count of a mode, LFE included; 0 for a mode above 9.
int hb_mode_channels(int mode);

// A channel order: for each mode and without/with LFE, the role at each
// position and the position of each role (-1 for a role the layout lacks).
struct hb_chan_map_t {
    int32_t role[HB_MODE_MAX + 1][2][8];
    int32_t position[HB_MODE_MAX + 1][2][8];
};
extern const hb_chan_map_t hb_qt_chan_map;     // C L R Ls Rs Lb Rb, LFE last
extern const hb_chan_map_t hb_smpte_chan_map;  // L R C LFE ..., back before side
extern const hb_chan_map_t hb_ac3_chan_map;    // LFE first, then L C R ...

int hb_layout_to_mode(int layout);
int hb_mixdown_to_mode(int mixdown);
// False only when the layout already is what the mixdown asks for.
bool hb_need_downmix(int layout, int mixdown);

// Reorders each of `frames` frames of `samples` in place from one order to another.
void hb_layout_remap(const hb_chan_map_t& from, const hb_chan_map_t& to, int layout, hb_sample_t* samples, int frames);

struct hb_downmix_t {
    int mode_in = 0, mode_out = 0;
    int nchans_in = 0, nchans_out = 0;
    hb_sample_t matrix[8][8] = {};
    int matrix_initialized = 0;
    hb_sample_t clev = 0, slev = 0, level = 0, bias = 0;
    hb_chan_map_t in_chan_map{}, out_chan_map{};
    int center = -1, left_surround = -1, right_surround = -1, rear_right_surround = -1, rear_left_surround = -1;
};

// A new state with centre and surround levels 1/sqrt(2), level 1, bias 0 and
// QuickTime order on both sides; null when the modes are not known.
std::unique_ptr<hb_downmix_t> hb_downmix_init(int layout, int mixdown);
void hb_downmix_close(std::unique_ptr<hb_downmix_t>& state);
// 0, or -1 for a null state or a mode above 9 (LFE bit aside).
int hb_downmix_set_mode(hb_downmix_t* state, int layout, int mixdown);
void hb_downmix_set_level(hb_downmix_t* state, hb_sample_t clev, hb_sample_t slev, hb_sample_t level);
// Divides the level by the peak gain of one output channel, so nothing clips.
void hb_downmix_adjust_level(hb_downmix_t* state);
void hb_downmix_set_bias(hb_downmix_t* state, hb_sample_t bias);
void hb_downmix_set_chan_map(hb_downmix_t* state, const hb_chan_map_t* in, const hb_chan_map_t* out);
// Mixes `frames` frames of `in` (nchans_in values each) into `out` (nchans_out each).
void hb_downmix(hb_downmix_t* state, hb_sample_t* out, const hb_sample_t* in, int frames);

}  // namespace kelvane::muxer
