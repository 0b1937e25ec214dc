// Matching two measures of one content in time: the lag found where it is
// clear, none where it is not (a content that repeats itself, silence, a lag
// past the range looked at).
#include "contentMatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace kelvane::muxer;

namespace {

constexpr double step = 0.002;

// A loudness of `seconds` from `start`: quiet noise, and 0.1 s loud from
// each of `events` (seconds), heard `lag` later and `gain` louder.
VXContentSeries loudness(double start, double seconds, const std::vector<double>& events, double lag = 0,
                         double gain = 0, unsigned seed = 1) {
    VXContentSeries series{start, step, {}};
    std::mt19937 noise(seed);
    std::uniform_real_distribution<float> jitter(-1, 1);
    for (size_t i = 0; i < size_t(seconds / step); ++i) {
        const double t = start + double(i) * step - lag;
        float value = -60 + 2 * jitter(noise);
        for (double e : events)
            if (t >= e && t < e + 0.1) value = -10 + float(gain) + jitter(noise);
        series.values.push_back(value);
    }
    return series;
}

TEST(ContentMatch, FindsTheLagWhereItIsClearAndNoneWhereItIsNot) {
    const std::vector<double> irregular = {1.0, 2.72, 5.88, 7.32, 9.64, 13.1, 14.0};
    std::vector<double> periodic;
    for (double t = 1; t < 20; t += 2) periodic.push_back(t);
    const struct {
        const char* name;
        VXContentSeries a, b;
        double minLag, maxLag;
        std::optional<double> lag;  // none: no clear answer
    } cases[] = {
        {"later, louder, counted from elsewhere", loudness(-10, 30, irregular), loudness(0, 40, irregular, 1.234, 6),
         -15, 45, 1.234},
        {"earlier", loudness(-10, 30, irregular), loudness(0, 40, irregular, -3.5), -15, 45, -3.5},
        {"far into the other's times", loudness(-10, 30, irregular), loudness(11.4, 40, irregular, 12.6), -3.6, 56.4,
         12.6},
        {"a content that repeats itself", loudness(-10, 30, periodic), loudness(0, 40, periodic, 0.7), -15, 45, {}},
        {"silence",
         VXContentSeries{-10, step, std::vector<float>(15000, -100.f)},
         loudness(0, 40, irregular),
         -15,
         45,
         {}},
        {"unrelated content",
         loudness(-10, 30, irregular),
         loudness(0, 40, {0.5, 8.25, 17.0, 30.3}, 0, 0, 7),
         -15,
         45,
         {}},
        {"a lag past the range looked at", loudness(-10, 30, irregular), loudness(0, 40, irregular, 20), -15, 10, {}},
        {"series of different steps", loudness(-10, 30, irregular), VXContentSeries{0, 0.004, {1, 2, 3}}, -15, 45, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const VXContentMatch match = matchContent(c.a, c.b, c.minLag, c.maxLag);
        if (c.lag) {
            ASSERT_TRUE(match.lag) << match.why;
            EXPECT_NEAR(*match.lag, *c.lag, step);
            EXPECT_GT(match.score, 0.8);
        } else {
            EXPECT_FALSE(match.lag) << *match.lag;
            EXPECT_FALSE(match.why.empty());
        }
    }
}

}  // namespace
