/*
 * Works out which frame rates to offer for a set of supported ranges, and holds the rate
 * arithmetic for it. simpleCandidates first takes the standard rates that matchStandardRate
 * accepts, then merges in the ends of each range through insertSorted. In a range, first is the
 * slowest rate and second the fastest. Comparisons against ranges use the frame interval, so their
 * order is reversed there.
 */
#include "KIVFrameRatePropertyWidget.h"

#include <cmath>

namespace {

struct StandardRate {
    const char *name;
    media_frames_per_second rate;
};

// Must stay in falling order: simpleCandidates appends matches in this order, and insertSorted
// relies on a sorted list.
const StandardRate kStandardRates[] = {
    {"60", {60, 1}},         {"59.94", {60000, 1001}}, {"50", {50, 1}},
    {"48", {48, 1}},         {"30", {30, 1}},          {"29.97", {30000, 1001}},
    {"25", {25, 1}},         {"24", {24, 1}},          {"23.976", {24000, 1001}},
};

// Finds a standard rate in the ranges: inside a range it is offered as it
// is; otherwise a range end within a tiny interval distance stands for it.
bool matchStandardRate(const frame_rate_ranges_t &ranges, const media_frames_per_second &rate,
                       media_frames_per_second &matched)
{
    using W = KIVFrameRatePropertyWidget;
    // Relative to the interval: 30000/1001 misses a range ending at 2997/100 by about 3.3e-8 s,
    // within the tolerance of about 3.3e-7 s, so that end is offered as 29.97.
    const double tolerance = W::interval(rate) * 1e-5;
    bool remembered = false;
    for (const frame_rate_range_t &range : ranges) {
        if (W::withinRange(rate, range)) {
            matched = rate;
            return true;
        }
        // A near match is only remembered, because a later range may still contain the exact rate,
        // which is preferred.
        if (std::fabs(W::interval(rate) - W::interval(range.second)) < tolerance) {
            matched = range.second;
            remembered = true;
        } else if (std::fabs(W::interval(rate) - W::interval(range.first)) < tolerance) {
            matched = range.first;
            remembered = true;
        }
    }
    return remembered;
}

// Keeps the candidates in falling rate order; a rate within 0.01 of one
// already listed is dropped.
void insertSorted(std::vector<std::pair<QString, media_frames_per_second>> &list,
                  const media_frames_per_second &rate)
{
    using W = KIVFrameRatePropertyWidget;
    // With 30 and 25 listed, 29.97 goes between them, while 2397/100 is dropped if 24000/1001 is
    // present, as they differ by about 0.006.
    const double value = W::fps(rate);
    for (auto it = list.begin(); it != list.end(); ++it) {
        const double existing = W::fps(it->second);
        if (std::fabs(existing - value) < 0.01)
            return;
        if (existing > value)
            continue;
        list.insert(it, {QString(), rate});
        return;
    }
    list.push_back({QString(), rate});
}

} // namespace

double KIVFrameRatePropertyWidget::fps(const media_frames_per_second &rate)
{
    // Converted before dividing, as integers would turn 30000/1001 into 29. The denominator must
    // not be zero; interval needs a numerator that is not zero.
    return double(rate.numerator) / double(rate.denominator);
}

double KIVFrameRatePropertyWidget::interval(const media_frames_per_second &rate)
{
    return double(rate.denominator) / double(rate.numerator);
}

bool KIVFrameRatePropertyWidget::sameRate(const media_frames_per_second &a,
                                          const media_frames_per_second &b)
{
    // Compares the fractions as written, so 60/1 and 120/2 count as different.
    return a.numerator == b.numerator && a.denominator == b.denominator;
}

bool KIVFrameRatePropertyWidget::validRate(const media_frames_per_second &rate)
{
    return rate.numerator && rate.denominator;
}

bool KIVFrameRatePropertyWidget::withinRange(const media_frames_per_second &rate,
                                             const frame_rate_range_t &range)
{
    // A faster rate has a shorter interval: 25 fps is 0.04 s, which lies between 0.2 s and 0.0333
    // s for a range from 5 to 30 fps.
    const double value = interval(rate);
    return value <= interval(range.first) && value >= interval(range.second);
}

std::vector<std::pair<QString, media_frames_per_second>>
KIVFrameRatePropertyWidget::simpleCandidates(const frame_rate_ranges_t &ranges)
{
    std::vector<std::pair<QString, media_frames_per_second>> list;
    for (const StandardRate &standard : kStandardRates) {
        media_frames_per_second matched{};
        if (matchStandardRate(ranges, standard.rate, matched))
            list.push_back({QString::fromUtf8(standard.name), matched});
    }
    // For a range from 5 to 30 the standard rates give 30 down to 23.976; the end 5 is then added
    // without a name, and the end 30 is dropped as already listed.
    for (const frame_rate_range_t &range : ranges) {
        insertSorted(list, range.first);
        insertSorted(list, range.second);
    }
    return list;
}

QString KIVFrameRatePropertyWidget::rateText(double value)
{
    // Six significant digits without trailing zeros: 60000/1001 reads 59.9401 and 30 reads 30.
    return QString::number(value, 'g', 6);
}
