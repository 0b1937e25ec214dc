// Where one recording of a content lies in time against another made from it:
// a transcode's sound against the sound it was made from, a small picture
// against the picture it was scaled down from. Each recording is measured
// through time (the loudness of its sound, the brightness of its picture) on
// one even step, and the two are laid against each other at every lag of a
// range: the lag at which they agree best (their correlation over the time
// they share) is where the one lies against the other, when that answer is
// clear.
//
// Clear means: the best agreement is strong (over the time the two share, and
// that time holds most of what changes in the first), no other lag away from
// it agrees nearly as well (a content that repeats itself, a beep every four
// seconds, gives as many answers as it has repeats), and both measures change
// over the time they share (silence and a still picture give none: a change
// of less than half a unit of the measure, a decibel of loudness or a level
// of brightness, is none). An unclear answer
// gives no lag, with why in words.
//
// Failures: none; series of different steps, empty ones or too short to share
// a few seconds at any lag give no lag.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::muxer {

// A measure of a recording through time: values[i] holds for the time
// start + i * step (seconds). The first of two matched may be measured at a
// few times only (the key frames of a picture), its other values NaN.
struct VXContentSeries {
    double start = 0;
    double step = 0;
    std::vector<float> values;

    double end() const { return start + step * double(values.size()); }
};

struct VXContentMatch {
    // Seconds: `b` at t + lag shows what `a` shows at t. None when unclear.
    std::optional<double> lag;
    // The agreement (correlation, -1 to 1) at the best lag, and the best at
    // any lag away from it; `why` says why there is no lag.
    double score = 0;
    double runnerUp = 0;
    std::string why;
    // No lag because one of them does not change (silence, a still
    // picture) where they could be laid against each other.
    bool still = false;
};

// The lag within [minLag, maxLag] (seconds) at which `b` matches `a`. The
// series must share at least `minShared` seconds at a lag to count it (nine
// tenths of `a` where it is shorter).
VXContentMatch matchContent(const VXContentSeries& a, const VXContentSeries& b, double minLag, double maxLag,
                            double minShared = 3.0);

}  // namespace kelvane::muxer
