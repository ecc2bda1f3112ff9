#pragma once

// The arithmetic of the auto-configuration wizard's tests: which servers are
// tried, how a measured connection becomes a usable bitrate, which server
// wins, and which output sizes and frame rates are proposed. Kept free of the
// engine so that each rule can be checked on its own.

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace autoconfig {

enum ServiceKind { Twitch = 0, Smashcast = 1, OtherService = 2 };

// Service list names the key and server rules look for.
extern const char *const kRestreamName;
extern const char *const kRestreamRtmpEntry;
extern const char *const kRestreamFtlEntry;
extern const char *const kFtlServiceEntry;

// Which regions the bandwidth test may try.
struct RegionChoice {
    bool limitToRegions = true;
    bool us = true, eu = true, asia = true, other = true;
};

// Whether a server of this display name may be tried (first rule that applies).
bool CanTestServer(const RegionChoice &regions, int serviceKind, const char *serverName);

// The stream key the bandwidth test sends: a test marker for the services
// that know one, after trailing whitespace is cut off.
std::string BandwidthTestKey(std::string key, int serviceKind, const std::string &serviceName);

struct ServerInfo {
    std::string name;
    std::string address;
    int bitrate = 0;
    int connectMs = -1;
};

// Cuts the list of servers to those that are worth testing.
void CutServerList(std::vector<ServerInfo> &servers, int serviceKind,
                   const std::string &serviceName, bool twitchFirstServerAuto);

// Bytes sent over a time, in kbit/s (64-bit integer arithmetic).
int MeasuredKbps(int32_t sentBytes, uint64_t elapsedNs);
// What the connection may carry: the start bitrate when it kept up, else 70 %
// of what it carried.
int UsableBitrate(int measuredKbps, bool droppedFrames, int testStartBitrate);
// Index of the chosen server: the highest bitrate, with a faster connection
// deciding between bitrates less than 400 kbit/s apart.
size_t ChooseServer(const std::vector<ServerInfo> &servers);

struct Size {
    int cx = 0;
    int cy = 0;
};

// The canvas brought down to about 1920 × 1080 pixels when it is larger.
Size TestBaseSize(int canvasWidth, int canvasHeight);
Size CandidateSize(Size base, double divisor);

struct Candidate {
    int fpsNum;
    int fpsDen;
    double divisor;
    bool forced;
};
// The sizes and rates tried, best first; the last one is always accepted.
std::vector<Candidate> Candidates(int fixedFpsNum, int fixedFpsDen);

struct ResolutionResult {
    int cx;
    int cy;
    int fpsNum;
    int fpsDen;
};

// Largest pixel rate the software encoder is asked for on this processor.
long long SoftwarePixelLimit(int physicalCores, int logicalCores);
long long HardwarePixelLimit(int physicalCores);
// Bitrate a stream of this size and rate needs to look good.
int NeededBitrate(Size size, int fps);
// Bitrate proposed for the chosen size and rate.
int BitrateEstimate(int cx, int cy, int fpsNum, int fpsDen);
// With a preference for frame rate, a 60 fps size that is not too small
// wins over the 30 fps entry before it.
void PreferFrameRate(std::vector<ResolutionResult> &results, bool favourFrameRate,
                     int fixedFpsNum);

// "30", "60", "29.97": two decimals for a fractional rate.
QString FpsText(int fpsNum, int fpsDen);

} // namespace autoconfig
