/*
 * Holds the decisions behind the auto-configuration tests as functions without state: each result
 * follows from the arguments alone. One group deals with the connection: which servers qualify,
 * how a test key is formed, and how bytes and time become a bitrate and a choice of server. The
 * other deals with the picture: which sizes and frame rates to try, how many pixels a second a
 * processor is credited with, and what bitrate a format needs.
 */
#include "AutoConfigRules.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace autoconfig {

// Also used as a prefix: both Restream entries below begin with it, so CutServerList catches them
// with one test.
const char *const kRestreamName = "Restream.io";
const char *const kRestreamRtmpEntry = "Restream.io - RTMP";
const char *const kRestreamFtlEntry = "Restream.io - FTL";
const char *const kFtlServiceEntry = "Mixer.com - FTL";

namespace {

bool BeginsWith(const char *text, const char *prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool BeginsWithAny(const char *text, std::initializer_list<const char *> prefixes)
{
    for (const char *prefix : prefixes)
        if (BeginsWith(text, prefix))
            return true;
    return false;
}

void TrimTrailingWhitespace(std::string &text)
{
    // strchr also finds the terminator of its set, so trailing null characters are removed as
    // well.
    while (!text.empty() && std::strchr(" \t\n\r", text.back()))
        text.pop_back();
}

} // namespace

bool CanTestServer(const RegionChoice &r, int serviceKind, const char *name)
{
    // Picking all four regions counts as no limit.
    if (!r.limitToRegions || (r.us && r.eu && r.asia && r.other))
        return true;
    if (serviceKind == Twitch) {
        if (BeginsWithAny(name, {"US West:", "US East:", "US Central:"}))
            return r.us;
        if (BeginsWith(name, "EU:"))
            return r.eu;
        if (BeginsWith(name, "Asia:"))
            return r.asia;
        // Names with none of the prefixes above count as the other region.
        return r.other;
    }
    if (serviceKind == Smashcast) {
        // This entry names no region, so it qualifies whatever the user picked.
        if (std::strcmp(name, "Default") == 0)
            return true;
        if (BeginsWithAny(name, {"US-West:", "US-East:"}))
            return r.us;
        if (BeginsWith(name, "EU-"))
            return r.eu;
        if (BeginsWithAny(name, {"South Korea:", "Asia:", "China:"}))
            return r.asia;
        return r.other;
    }
    return true;
}

std::string BandwidthTestKey(std::string key, int serviceKind, const std::string &serviceName)
{
    const char *suffix = nullptr;
    if (serviceKind == Twitch)
        suffix = "?bandwidthtest";
    else if (serviceName == kRestreamName || serviceName == kRestreamRtmpEntry)
        suffix = "?test=true";
    else if (serviceName == kRestreamFtlEntry)
        suffix = "?test";
    // Without a suffix the key is returned exactly as given, whitespace included.
    if (!suffix)
        return key;
    // Trimmed first so that the suffix joins the key directly: "abc" and a newline become
    // "abc?bandwidthtest".
    TrimTrailingWhitespace(key);
    return key + suffix;
}

void CutServerList(std::vector<ServerInfo> &servers, int serviceKind,
                   const std::string &serviceName, bool twitchFirstServerAuto)
{
    // Short lists and these services are reduced to their first server.
    if (servers.size() < 3 || serviceName == kFtlServiceEntry ||
        BeginsWith(serviceName.c_str(), kRestreamName)) {
        servers.resize(1);
    } else if (serviceKind == Twitch && twitchFirstServerAuto) {
        // With the automatic entry first, the second is dropped and three are kept: auto, A, B, C,
        // D becomes auto, B, C.
        servers.erase(servers.begin() + 1);
        servers.resize(3);
    }
}

int MeasuredKbps(int32_t sentBytes, uint64_t elapsedNs)
{
    if (elapsedNs == 0)
        return 0;
    // The factor is 8 bits times 1000000000 nanoseconds: 3125000 bytes in 10 seconds give 2500000
    // bits per second, returned as 2500.
    const int64_t bitsPerSecond = int64_t(sentBytes) * 8000000000LL / int64_t(elapsedNs);
    return int(bitsPerSecond / 1000);
}

int UsableBitrate(int measuredKbps, bool droppedFrames, int testStartBitrate)
{
    // With a start of 2500 the threshold is 1875: a measured 1800 gives 1260, while 1900 without
    // dropped frames gives the full 2500. Dropped frames force the 70 percent whatever was
    // measured.
    if (droppedFrames || measuredKbps < testStartBitrate * 75 / 100)
        return measuredKbps * 70 / 100;
    return testStartBitrate;
}

size_t ChooseServer(const std::vector<ServerInfo> &servers)
{
    size_t best = 0;
    int bestBitrate = 0;
    int bestConnectMs = 2147483647;
    for (size_t i = 0; i < servers.size(); ++i) {
        const ServerInfo &s = servers[i];
        // Bitrates less than 400 apart count as equal, and the quicker connection wins. After 2500
        // at 80 ms, 2400 at 30 ms takes over; 2000 at 10 ms then loses, being a full 400 lower. An
        // empty list gives 0.
        const int difference = std::abs(s.bitrate - bestBitrate);
        if ((s.bitrate > bestBitrate && difference >= 400) ||
            (difference < 400 && s.connectMs < bestConnectMs)) {
            best = i;
            bestBitrate = s.bitrate;
            bestConnectMs = s.connectMs;
        }
    }
    return best;
}

Size TestBaseSize(int canvasWidth, int canvasHeight)
{
    // Canvases up to the area of 1920x1200 are used as they are. Larger ones shrink to about the
    // area of 1920x1080 in the same shape, so 2560x1440 becomes roughly 1920x1080. The product is
    // 64-bit to avoid overflow.
    if (int64_t(canvasWidth) * canvasHeight <= 2304000)
        return {canvasWidth, canvasHeight};
    const long double aspect = (long double)canvasWidth / canvasHeight;
    const int height = int(std::sqrt(2073600.0L / aspect));
    return {int(aspect * height), height};
}

Size CandidateSize(Size base, double divisor)
{
    return {int((long double)base.cx / divisor), int((long double)base.cy / divisor)};
}

std::vector<Candidate> Candidates(int fixedFpsNum, int fixedFpsDen)
{
    const double divisors[] = {1.0, 1.5, 1.6666666666666667, 2.0};
    std::vector<Candidate> list;
    // A fixed rate gives five candidates, otherwise there are ten, from the largest size down with
    // 60 before 30. Only the last entry carries true.
    if (fixedFpsNum && fixedFpsDen) {
        for (double d : divisors)
            list.push_back({fixedFpsNum, fixedFpsDen, d, false});
        list.push_back({fixedFpsNum, fixedFpsDen, 2.25, true});
        return list;
    }
    for (double d : divisors) {
        list.push_back({60, 1, d, false});
        list.push_back({30, 1, d, false});
    }
    list.push_back({60, 1, 2.25, false});
    list.push_back({30, 1, 2.25, true});
    return list;
}

long long SoftwarePixelLimit(int physical, int logical)
{
    // Tested from the strongest processor down: 4 cores with 8 threads reach the second limit, 4
    // with 4 the third, 2 with 4 the last. The extra 1000 puts each limit just above the exact
    // pixel rate of its format.
    if (physical > 4 || logical > 8)
        return 1920LL * 1200 * 60 + 1000;
    if (physical == 4 && logical > 4)
        return 1920LL * 1080 * 60 + 1000;
    if (physical == 4)
        return 1920LL * 1080 * 30 + 1000;
    return 960LL * 540 * 30 + 1000;
}

long long HardwarePixelLimit(int physical)
{
    return physical >= 4 ? 1920LL * 1200 * 60 + 1000 : 1280LL * 720 * 30 + 1000;
}

int NeededBitrate(Size size, int fps)
{
    // Scaled so that 1920x1080 at 60 needs about 5800. Bitrate grows more slowly than pixels:
    // 1280x720 at 60 comes to roughly 2900, not 2578.
    const long double reference =
        std::sqrt(std::pow(60.0L, 1.1L)) * std::pow(2073600.0L, 0.85L) / 5800.0L;
    return int(std::sqrt(std::pow((long double)fps, 1.1L)) *
               std::pow((long double)size.cx * size.cy, 0.85L) / reference);
}

int BitrateEstimate(int cx, int cy, int fpsNum, int fpsDen)
{
    // Scaled around 3000 for 1280x720 at 30 and rounded down to a multiple of 50: the same size at
    // 60 works out near 4392 and gives 4350. A zero denominator gives 0.
    const long double reference =
        std::sqrt(std::pow(30.0L, 1.1L)) * std::pow(921600.0L, 0.85L) / 3000.0L;
    const int fps = fpsDen ? fpsNum / fpsDen : 0;
    const long double rate =
        std::sqrt(std::pow((long double)fps, 1.1L)) * std::pow((long double)cx * cy, 0.85L);
    return int(std::floor(rate / reference / 50.0L) * 50.0L);
}

void PreferFrameRate(std::vector<ResolutionResult> &results, bool favourFrameRate,
                     int fixedFpsNum)
{
    if (fixedFpsNum != 0 || !favourFrameRate || results.size() < 2)
        return;
    const ResolutionResult &second = results[1];
    // The first result gives way only if the second doubles the rate at a size above 960x540:
    // 1920x1080 at 30 is dropped for 1280x720 at 60, but not for 960x540 at 60.
    if (results[0].fpsNum == 30 && second.fpsNum == 60 &&
        int64_t(second.cx) * second.cy >= 960 * 540 + 1000)
        results.erase(results.begin());
}

QString FpsText(int fpsNum, int fpsDen)
{
    const double fps = fpsDen ? double(fpsNum) / fpsDen : 0.0;
    // Fractional rates show two decimals, so 30000/1001 reads 29.97, while 60/1 reads 60.
    return fpsDen >= 2 ? QString::number(fps, 'f', 2) : QString::number(fps, 'g', 2);
}

} // namespace autoconfig
