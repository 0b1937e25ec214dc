// Matching two recordings of one content in time; see contentMatch.h.
#include "contentMatch.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace kelvane::muxer {

namespace {

// The step of the first, coarse search over the whole range; the best lag is
// then looked for again on the series' own step around it.
constexpr double coarseStep = 0.02;
// A clear answer agrees at least this well (correlation and share of the
// first's change, see `correlation`)...
constexpr double strongEnough = 0.5;
// ...and better by this much than any other lag away from it.
constexpr double clearMargin = 0.15;
// Lags closer than this to the best one are its own peak, not another answer.
constexpr double peakWidth = 0.3;
// A measure that changes less than this over the time shared holds nothing
// to match (its standard deviation, in the measure's own units: the
// loudness of a steady tone through a lossy coder wavers by less).
constexpr double stillness = 0.5;

// A series and the running sums of its values and their squares.
struct Sums {
    std::vector<double> values, sum, squares;
    explicit Sums(std::vector<double> v) : values(std::move(v)), sum(values.size() + 1), squares(values.size() + 1) {
        for (size_t i = 0; i < values.size(); ++i) {
            sum[i + 1] = sum[i] + values[i];
            squares[i + 1] = squares[i] + values[i] * values[i];
        }
    }
    size_t size() const { return values.size(); }
    // The mean and the variance of values[from, to).
    void stats(size_t from, size_t to, double* mean, double* variance) const {
        const double n = double(to - from);
        *mean = (sum[to] - sum[from]) / n;
        *variance = std::max(0.0, (squares[to] - squares[from]) / n - *mean * *mean);
    }
};

// How well x[i] agrees with y[i + k] over the i both hold: their correlation
// there, times the root of the share of x's whole change that lies there (a
// stretch too short to hold much of it, one beep that happens to meet one,
// says little); none when they share fewer than `minCount` values or either
// does not change there.
std::optional<double> correlation(const Sums& x, const Sums& y, long k, size_t minCount) {
    const long from = std::max(0L, -k);
    const long to = std::min(long(x.size()), long(y.size()) - k);
    if (to - from < long(std::max<size_t>(minCount, 2))) return std::nullopt;
    double mx = 0, vx = 0, my = 0, vy = 0, whole = 0, all = 0;
    x.stats(size_t(from), size_t(to), &mx, &vx);
    y.stats(size_t(from + k), size_t(to + k), &my, &vy);
    x.stats(0, x.size(), &whole, &all);
    if (std::sqrt(vx) < stillness || std::sqrt(vy) < stillness) return std::nullopt;
    double cross = 0;
    const double* xs = x.values.data();
    const double* ys = y.values.data() + k;
    for (long i = from; i < to; ++i) cross += xs[i] * ys[i];
    const double n = double(to - from);
    // The change of x there, about its whole mean, against its whole change.
    const double shared = (vx + (mx - whole) * (mx - whole)) * n, total = all * double(x.size());
    const double share = total > 0 ? std::min(1.0, shared / total) : 0;
    return (cross / n - mx * my) / std::sqrt(vx * vy) * std::sqrt(share);
}

// The means of `values` in blocks of `factor`.
std::vector<double> blockMeans(const std::vector<float>& values, size_t factor) {
    std::vector<double> out(values.size() / factor);
    for (size_t i = 0; i < out.size(); ++i) {
        double s = 0;
        for (size_t j = 0; j < factor; ++j) s += values[i * factor + j];
        out[i] = s / double(factor);
    }
    return out;
}

std::string percent(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f %%", value * 100);
    return text;
}

// The correlation of a series of few values (the rest NaN: not measured)
// with a whole one, as `correlation` reckons it, at lag k (steps).
class SparseCorrelation {
public:
    SparseCorrelation(const std::vector<float>& x, const Sums& y, size_t minCount) : y_(y), minCount_(minCount) {
        for (size_t i = 0; i < x.size(); ++i)
            if (std::isfinite(x[i])) points_.push_back({long(i), double(x[i])});
        double sum = 0;
        for (const auto& p : points_) sum += p.value;
        mean_ = points_.empty() ? 0 : sum / double(points_.size());
        for (const auto& p : points_) total_ += (p.value - mean_) * (p.value - mean_);
    }
    std::optional<double> operator()(long k) const {
        double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, shared = 0;
        long from = LONG_MAX, to = LONG_MIN;
        for (const auto& p : points_) {
            const long j = p.index + k;
            if (j < 0 || j >= long(y_.size())) continue;
            const double v = y_.values[size_t(j)];
            n += 1;
            sx += p.value;
            sy += v;
            sxx += p.value * p.value;
            syy += v * v;
            sxy += p.value * v;
            shared += (p.value - mean_) * (p.value - mean_);
            from = std::min(from, p.index);
            to = std::max(to, p.index);
        }
        if (n < 3 || size_t(to - from) < minCount_) return std::nullopt;
        const double mx = sx / n, my = sy / n;
        const double vx = std::max(0.0, sxx / n - mx * mx), vy = std::max(0.0, syy / n - my * my);
        if (std::sqrt(vx) < stillness || std::sqrt(vy) < stillness) return std::nullopt;
        const double share = total_ > 0 ? std::min(1.0, shared / total_) : 0;
        return (sxy / n - mx * my) / std::sqrt(vx * vy) * std::sqrt(share);
    }

private:
    struct Point {
        long index;
        double value;
    };
    std::vector<Point> points_;
    const Sums& y_;
    size_t minCount_;
    double mean_ = 0, total_ = 0;
};

// The agreement at every lag of a range, `wide` seconds apart.
struct Curve {
    std::vector<std::optional<double>> r;
    double wide = 0;
};

// The best lag of the curve (its index) when it is a clear answer; else
// none, with the match saying why.
std::optional<long> clearBest(const Curve& curve, VXContentMatch& match) {
    const auto best = std::max_element(curve.r.begin(), curve.r.end(),
                                       [](const auto& x, const auto& y) { return x.value_or(-2) < y.value_or(-2); });
    if (best == curve.r.end() || !*best) {
        match.why = "they do not change over the time they share";
        match.still = true;
        return std::nullopt;
    }
    const long at = long(best - curve.r.begin());
    match.score = **best;
    // The best agreement away from the best lag's own peak.
    match.runnerUp = -1;
    const long size = long(curve.r.size());
    for (long k = 0; k < size; ++k) {
        if (!curve.r[size_t(k)] || double(std::labs(k - at)) * curve.wide < peakWidth) continue;
        const double r = *curve.r[size_t(k)];
        const bool peak = (k == 0 || r >= curve.r[size_t(k - 1)].value_or(-2)) &&
                          (k + 1 == size || r >= curve.r[size_t(k + 1)].value_or(-2));
        if (peak) match.runnerUp = std::max(match.runnerUp, r);
    }
    if (match.score < strongEnough) {
        match.why = "they agree at " + percent(match.score) + " at best";
        return std::nullopt;
    }
    if (match.runnerUp > match.score - clearMargin) {
        match.why =
            "they agree about as well at two places (" + percent(match.score) + " and " + percent(match.runnerUp) + ")";
        return std::nullopt;
    }
    if (at == 0 || at + 1 == size) {
        match.why = "they agree best at the end of the times looked at";
        return std::nullopt;
    }
    return at;
}

}  // namespace

VXContentMatch matchContent(const VXContentSeries& a, const VXContentSeries& b, double minLag, double maxLag,
                            double minShared) {
    VXContentMatch match;
    const double step = a.step;
    if (!(step > 0) || std::fabs(b.step - step) > step * 1e-9 || a.values.empty() || b.values.empty() ||
        !(maxLag >= minLag)) {
        match.why = "there is nothing to compare";
        return match;
    }
    // A first series shorter than the time asked (a short film) is shared
    // nearly whole.
    minShared = std::min(minShared, 0.9 * (a.end() - a.start));
    // Lag of k steps: b's value k steps on from a's index.
    const double base = b.start - a.start;
    const bool sparse = std::any_of(a.values.begin(), a.values.end(), [](float v) { return !std::isfinite(v); });
    if (sparse) {
        // A few values: every lag on the series' own step, and the middle of
        // the best stretch (b's values change only from one of its pictures
        // to the next, so the agreement stays the same over a picture's time).
        const Sums whole(std::vector<double>(b.values.begin(), b.values.end()));
        const SparseCorrelation correlate(a.values, whole, size_t(std::ceil(minShared / step)));
        const long first = long(std::ceil((minLag - base) / step)), last = long(std::floor((maxLag - base) / step));
        Curve curve{{}, step};
        for (long k = first; k <= last; ++k) curve.r.push_back(correlate(k));
        const std::optional<long> at = clearBest(curve, match);
        if (!at) return match;
        long left = *at, right = *at;
        while (left > 0 && curve.r[size_t(left - 1)] == curve.r[size_t(*at)]) --left;
        while (right + 1 < long(curve.r.size()) && curve.r[size_t(right + 1)] == curve.r[size_t(*at)]) ++right;
        match.lag = base + (double(first) + double(left + right) / 2) * step;
        return match;
    }
    const size_t factor = std::max<size_t>(1, size_t(std::lround(coarseStep / step)));
    const double wide = step * double(factor);
    const Sums coarseA(blockMeans(a.values, factor)), coarseB(blockMeans(b.values, factor));
    const long first = long(std::ceil((minLag - base) / wide)), last = long(std::floor((maxLag - base) / wide));
    const size_t minCount = size_t(std::max(1.0, std::ceil(minShared / wide)));
    Curve curve{{}, wide};
    for (long k = first; k <= last; ++k) curve.r.push_back(correlation(coarseA, coarseB, k, minCount));
    const std::optional<long> at = clearBest(curve, match);
    if (!at) return match;
    // Again on the series' own step, around the best coarse lag.
    const Sums fineA(std::vector<double>(a.values.begin(), a.values.end())),
        fineB(std::vector<double>(b.values.begin(), b.values.end()));
    const long centre = (first + *at) * long(factor);
    const long reach = 2 * long(factor);
    const size_t fineCount = minCount * factor;
    long fineBest = centre;
    double fineScore = -2;
    std::vector<double> around(size_t(2 * reach + 1), -2);
    for (long k = centre - reach; k <= centre + reach; ++k) {
        const double r = correlation(fineA, fineB, k, fineCount).value_or(-2);
        around[size_t(k - centre + reach)] = r;
        if (r > fineScore) {
            fineScore = r;
            fineBest = k;
        }
    }
    // Between the steps: the top of the parabola through the best and its neighbours.
    double shift = 0;
    const long i = fineBest - centre + reach;
    if (i > 0 && i + 1 < long(around.size())) {
        const double l = around[size_t(i - 1)], c = around[size_t(i)], r = around[size_t(i + 1)];
        const double curvature = l - 2 * c + r;
        if (l > -2 && r > -2 && curvature < 0) shift = std::clamp(0.5 * (l - r) / curvature, -0.5, 0.5);
    }
    match.lag = base + (double(fineBest) + shift) * step;
    match.score = std::max(match.score, fineScore);
    return match;
}

}  // namespace kelvane::muxer
