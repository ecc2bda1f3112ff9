// BGRA pictures to the encoders' 4:2:0 YUV (BT.601, limited range): libyuv's
// vectorised conversion against the plain per-pixel loop the outputs used
// before it (kept here as the baseline), and libyuv's scaler followed by its
// conversion against swscale doing both in one pass, as the outputs do for a
// scaled size. Each run also counts the largest difference of a sample
// against the baseline's picture. The other way, a decoded clip frame (4:2:0,
// limited range) to the BGRA picture sources compose: libyuv's I420ToARGB
// against swscale, with the largest difference of a colour level between them.
#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/scale_argb.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Times picture conversions in both directions and measures how far their results differ. Picture
// holds the three planes of a 4:2:0 image, while BGRA pictures are plain pixel vectors. The
// benchmark functions prepare inputs and buffers before their timed loop and, where a difference
// is counted, run the reference conversion after it. At the end main hands the finished runs to a
// RatioReporter, whose rows refer to them by name. Widths and heights must be even, because the
// chroma planes have half of each and the plain loop takes rows in pairs.
struct Picture {
    int width, height;
    std::vector<uint8_t> y, u, v;
    // v takes its size from u, which works because members are initialised in declaration order
    // and u stands before v. At 1280x720 y has 921600 samples, u and v 230400 each.
    Picture(int w, int h) : width(w), height(h), y(size_t(w) * h), u(size_t(w / 2) * (h / 2)), v(u.size()) {}
    uint8_t *planes[3] = {};
    int strides[3] = {};
    // Pointers and strides are set again on each call, so they are right even for a Picture that
    // was copied or moved. Until the first call they are null and zero.
    uint8_t **data()
    {
        planes[0] = y.data();
        planes[1] = u.data();
        planes[2] = v.data();
        strides[0] = width;
        strides[1] = strides[2] = width / 2;
        return planes;
    }
};

// A noisy picture: the worst case for chroma averaging and for rounding.
std::vector<uint32_t> bgraPicture(int width, int height)
{
    std::vector<uint32_t> pixels(size_t(width) * height);
    // The fixed seed gives benchmarks of the same size the same pixels, so their times and
    // differences are comparable.
    srand(7);
    // Each word is 0xAARRGGBB, which a little-endian machine stores as B, G, R, A: the layout
    // libyuv calls ARGB and swscale BGRA. Alpha is forced to 255.
    for (uint32_t &pixel : pixels)
        pixel = uint32_t(rand()) | 0xff000000u;
    return pixels;
}

// The function is built twice, for AVX2 and for any other CPU, and the fitting version is chosen
// at run time. O3 is requested here whatever level the rest of the file gets.
__attribute__((target_clones("avx2", "default"), optimize("O3")))
void loopLuma(const uint32_t *pixels, uint8_t *out, int width)
{
    for (int x = 0; x < width; ++x) {
        const uint32_t p = pixels[x];
        const int r = int((p >> 16) & 255), g = int((p >> 8) & 255), b = int(p & 255);
        // Fixed point with 15 fraction bits: 16 << 15 is the black offset and 1 << 14 rounds to
        // nearest. The weights add up to 28141, so white gives (28141 * 255 + 524288 + 16384) >>
        // 15 = 235, and black gives 16.
        out[x] = uint8_t((8414 * r + 16519 * g + 3208 * b + (16 << 15) + (1 << 14)) >> 15);
    }
}

__attribute__((target_clones("avx2", "default"), optimize("O3")))
void loopChroma(const uint32_t *row0, const uint32_t *row1, uint8_t *u, uint8_t *v, int width)
{
    // width counts chroma samples, not pixels: sample x covers pixels 2x and 2x + 1 of both rows.
    for (int x = 0; x < width; ++x) {
        const uint32_t a = row0[2 * x], b = row0[2 * x + 1], c = row1[2 * x], d = row1[2 * x + 1];
        const auto sum = [&](int shift) {
            return int((a >> shift) & 255) + int((b >> shift) & 255) + int((c >> shift) & 255) +
                   int((d >> shift) & 255);
        };
        const int red = sum(16), green = sum(8), blue = sum(0);
        // The sums of four pixels are not divided first; shifting by 17 instead of 15 does the
        // averaging. Each set of weights adds up to zero, so any grey gives 128, while four pure
        // blue pixels give u = (14392 * 1020 + 16777216 + 65536) >> 17 = 240.
        u[x] = uint8_t((-4857 * red - 9535 * green + 14392 * blue + (128 << 17) + (1 << 16)) >> 17);
        v[x] = uint8_t((14392 * red - 12051 * green - 2341 * blue + (128 << 17) + (1 << 16)) >> 17);
    }
}

void loopConvert(const std::vector<uint32_t> &pixels, Picture &out)
{
    const int w = out.width;
    // Each step reads and writes rows y and y + 1, so an odd height would run past the end of the
    // vectors.
    for (int y = 0; y < out.height; y += 2) {
        const uint32_t *row0 = &pixels[size_t(y) * w], *row1 = row0 + w;
        loopLuma(row0, &out.y[size_t(y) * w], w);
        loopLuma(row1, &out.y[size_t(y + 1) * w], w);
        loopChroma(row0, row1, &out.u[size_t(y / 2) * (w / 2)], &out.v[size_t(y / 2) * (w / 2)],
                   w / 2);
    }
}

void libyuvConvert(const uint8_t *bgra, int stride, Picture &out)
{
    // The size comes from out, so bgra must hold out.height rows of stride bytes.
    libyuv::ARGBToI420(bgra, stride, out.y.data(), out.width, out.u.data(), out.width / 2,
                       out.v.data(), out.width / 2, out.width, out.height);
}

int largestDifference(const Picture &a, const Picture &b)
{
    int largest = 0;
    const auto compare = [&](const std::vector<uint8_t> &x, const std::vector<uint8_t> &y) {
        // The index runs over the first picture's samples, so both pictures must have the same
        // size.
        for (size_t i = 0; i < x.size(); ++i)
            largest = std::max(largest, std::abs(int(x[i]) - int(y[i])));
    };
    compare(a.y, b.y);
    compare(a.u, b.u);
    compare(a.v, b.v);
    return largest;
}

int heightOf(const benchmark::State &state) { return int(state.range(0)); }
// Multiplying before dividing keeps the integer result exact: 720 gives 1280 and 1080 gives 1920.
int widthOf(const benchmark::State &state) { return heightOf(state) * 16 / 9; }

void BM_Loop(benchmark::State &state)
{
    const auto pixels = bgraPicture(widthOf(state), heightOf(state));
    Picture out(widthOf(state), heightOf(state));
    for (auto _ : state) {
        loopConvert(pixels, out);
        benchmark::ClobberMemory();
    }
}

void BM_Libyuv(benchmark::State &state)
{
    const auto pixels = bgraPicture(widthOf(state), heightOf(state));
    Picture out(widthOf(state), heightOf(state)), baseline(out.width, out.height);
    for (auto _ : state) {
        libyuvConvert(reinterpret_cast<const uint8_t *>(pixels.data()), out.width * 4, out);
        benchmark::ClobberMemory();
    }
    // Done after the timed loop, so the baseline adds nothing to the measured time; out still
    // holds the last conversion of the same pixels.
    loopConvert(pixels, baseline);
    state.counters["maxDiff"] = largestDifference(out, baseline);
}

constexpr int kSourceWidth = 1920, kSourceHeight = 1080, kScaledWidth = 1280, kScaledHeight = 720;

void BM_SwscaleScaled(benchmark::State &state)
{
    const auto pixels = bgraPicture(kSourceWidth, kSourceHeight);
    Picture out(kScaledWidth, kScaledHeight);
    // Created outside the loop, so the context's setup is not part of the measured time.
    SwsContext *scaler = sws_getContext(kSourceWidth, kSourceHeight, AV_PIX_FMT_BGRA, kScaledWidth,
                                        kScaledHeight, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr,
                                        nullptr, nullptr);
    const uint8_t *src[1] = {reinterpret_cast<const uint8_t *>(pixels.data())};
    const int srcStride[1] = {kSourceWidth * 4};
    for (auto _ : state) {
        sws_scale(scaler, src, srcStride, 0, kSourceHeight, out.data(), out.strides);
        benchmark::ClobberMemory();
    }
    sws_freeContext(scaler);
}

void BM_LibyuvScaled(benchmark::State &state)
{
    const auto pixels = bgraPicture(kSourceWidth, kSourceHeight);
    std::vector<uint8_t> scaled(size_t(kScaledWidth) * kScaledHeight * 4);
    Picture out(kScaledWidth, kScaledHeight);
    for (auto _ : state) {
        // The whole 1280x720 BGRA picture is written to scaled before the conversion reads it
        // back, so both passes count in the time.
        libyuv::ARGBScale(reinterpret_cast<const uint8_t *>(pixels.data()), kSourceWidth * 4,
                          kSourceWidth, kSourceHeight, scaled.data(), kScaledWidth * 4,
                          kScaledWidth, kScaledHeight, libyuv::kFilterBilinear);
        libyuvConvert(scaled.data(), kScaledWidth * 4, out);
        benchmark::ClobberMemory();
    }
}

// A clip frame: colour bars over a luma ramp through every level.
Picture clipFrame(int width, int height)
{
    Picture frame(width, height);
    // The ramp runs from 0 in the left column to 255 in the right one; each row moves it up by one
    // level, and the mask wraps 256 to 0.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame.y[size_t(y) * width + x] = uint8_t((x * 255 / (width - 1) + y) & 255);
    for (int y = 0; y < height / 2; ++y)
        for (int x = 0; x < width / 2; ++x) {
            // x stops at half the width, so bar runs from 0 to 7.
            const int bar = x * 16 / width;
            // The remainder is at most 224, which keeps u and v within 16 to 240. For bar 7, row 0
            // gives u = 16 + 224 = 240 and row 1 wraps round to 16.
            frame.u[size_t(y) * (width / 2) + x] = uint8_t(16 + (bar * 32 + y) % 225);
            frame.v[size_t(y) * (width / 2) + x] = uint8_t(240 - (bar * 29 + y) % 225);
        }
    frame.data();
    return frame;
}

void swscaleToBgra(SwsContext *scaler, Picture &frame, std::vector<uint8_t> &bgra)
{
    // BGRA is packed into one plane, so the other entries stay empty. The frame cannot be const
    // because data() writes its pointers and strides.
    uint8_t *planes[4] = {bgra.data(), nullptr, nullptr, nullptr};
    int lines[4] = {frame.width * 4, 0, 0, 0};
    sws_scale(scaler, frame.data(), frame.strides, 0, frame.height, planes, lines);
}

void libyuvToBgra(const Picture &frame, std::vector<uint8_t> &bgra)
{
    libyuv::I420ToARGB(frame.y.data(), frame.width, frame.u.data(), frame.width / 2,
                       frame.v.data(), frame.width / 2, bgra.data(), frame.width * 4, frame.width,
                       frame.height);
}

SwsContext *bgraScaler(int width, int height)
{
    // Input and output sizes are equal, so only the format changes. The timed swscale run and the
    // difference check share these settings.
    return sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height, AV_PIX_FMT_BGRA,
                          SWS_BILINEAR, nullptr, nullptr, nullptr);
}

// The media source fills one of six pictures in turn (those handed ahead,
// shown and being drawn), so each conversion writes to memory out of cache;
// range(1) pictures take turns here.
std::vector<std::vector<uint8_t>> bgraPictures(const benchmark::State &state, const Picture &frame)
{
    // The vectors are filled with zeros, so their memory has been written once before timing
    // starts. A 1080p picture takes 8294400 bytes, six of them about 50 MB.
    return std::vector<std::vector<uint8_t>>(size_t(state.range(1)),
                                             std::vector<uint8_t>(size_t(frame.width) * frame.height * 4));
}

void BM_FrameSwscale(benchmark::State &state)
{
    Picture frame = clipFrame(widthOf(state), heightOf(state));
    auto pictures = bgraPictures(state, frame);
    SwsContext *scaler = bgraScaler(frame.width, frame.height);
    size_t next = 0;
    for (auto _ : state) {
        swscaleToBgra(scaler, frame, pictures[next++ % pictures.size()]);
        benchmark::ClobberMemory();
    }
    sws_freeContext(scaler);
}

void BM_FrameLibyuv(benchmark::State &state)
{
    Picture frame = clipFrame(widthOf(state), heightOf(state));
    auto pictures = bgraPictures(state, frame);
    // Only bgra is a reference; baseline is a vector of its own. The first iteration writes
    // pictures[0], so it holds a result however many iterations run.
    std::vector<uint8_t> &bgra = pictures[0], baseline(bgra.size());
    size_t next = 0;
    for (auto _ : state) {
        libyuvToBgra(frame, pictures[next++ % pictures.size()]);
        benchmark::ClobberMemory();
    }
    SwsContext *scaler = bgraScaler(frame.width, frame.height);
    swscaleToBgra(scaler, frame, baseline);
    sws_freeContext(scaler);
    int largest = 0;
    // Every fourth byte is alpha, which is left out of the comparison.
    for (size_t i = 0; i < bgra.size(); ++i)
        if (i % 4 != 3)
            largest = std::max(largest, std::abs(int(bgra[i]) - int(baseline[i])));
    state.counters["maxDiff"] = largest;
}

BENCHMARK(BM_Loop)->Arg(720)->Arg(1080)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libyuv)->Arg(720)->Arg(1080)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwscaleScaled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibyuvScaled)->Unit(benchmark::kMillisecond);
// The product gives four runs, named by height and then picture count, such as
// BM_FrameSwscale/720/6.
BENCHMARK(BM_FrameSwscale)->ArgsProduct({{720, 1080}, {1, 6}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameLibyuv)->ArgsProduct({{720, 1080}, {1, 6}})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    // The rows find runs by the names the library builds from function and arguments, so a renamed
    // benchmark or a changed argument must be changed here too.
    RatioReporter reporter({
        {"720p BGRA to I420: libyuv / plain loop", "BM_Libyuv/720", "", "BM_Loop/720", "", 1.0},
        {"1080p BGRA to I420: libyuv / plain loop", "BM_Libyuv/1080", "", "BM_Loop/1080", "", 1.0},
        {"1080p BGRA to 720p I420: libyuv scale + convert / swscale", "BM_LibyuvScaled", "",
         "BM_SwscaleScaled", "", 0.0},
        {"720p clip frame I420 to BGRA, one picture: libyuv / swscale", "BM_FrameLibyuv/720/1", "",
         "BM_FrameSwscale/720/1", "", 0.0},
        {"720p clip frame I420 to BGRA, six pictures in turn: libyuv / swscale",
         "BM_FrameLibyuv/720/6", "", "BM_FrameSwscale/720/6", "", 0.0},
        {"1080p clip frame I420 to BGRA, one picture: libyuv / swscale", "BM_FrameLibyuv/1080/1", "",
         "BM_FrameSwscale/1080/1", "", 0.0},
        {"1080p clip frame I420 to BGRA, six pictures in turn: libyuv / swscale",
         "BM_FrameLibyuv/1080/6", "", "BM_FrameSwscale/1080/6", "", 0.0},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
