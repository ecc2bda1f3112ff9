// The program picture scaled into the preview (1280x720 and 1920x1080 into
// the 986x555 a 1280x800 main window shows): the renderer's own separable
// AVX2 scaler against pixman's SSE2 bilinear scaling, which the displays used
// before it (kept here as the baseline). Each run also counts the largest
// difference of a level from the exact bilinear value. A picture shown as
// decoded is drawn from its 4:2:0 frame instead: its planes scaled, then
// converted.
#include <benchmark/benchmark.h>

#include "RatioReporter.h"
#include "src/render/BilinearScaler.h"
#include "src/render/FrameScaler.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Times three ways of filling the 986x555 preview from a 720 or 1080 line source. The two that
// start from a packed picture scale the same seeded noise over and over, and after the timed loop
// compare the last result with exactLevel, reported as maxDiff. The third scales a planar frame
// and is timed without that check. main passes the results to a RatioReporter whose rows name the
// benchmarks to set against each other.
constexpr int kPreviewWidth = 986, kPreviewHeight = 555;

struct Sizes {
    int width, height;
};

// Any value but 1080 gives 1280x720, so a further size needs its own case here.
Sizes programSize(int lines)
{
    return lines == 1080 ? Sizes{1920, 1080} : Sizes{1280, 720};
}

// Noise: every neighbour differs, so every weight shows in the result.
std::vector<uint32_t> noisePicture(const Sizes &size)
{
    std::vector<uint32_t> pixels(size_t(size.width) * size.height);
    // A fixed seed gives each benchmark of the same size the same pixels, which makes their
    // maxDiff values comparable.
    srand(11);
    for (uint32_t &pixel : pixels)
        pixel = uint32_t(rand()) | 0xff000000u;
    return pixels;
}

// Maps the centre of a preview pixel back into the source and blends the four pixels around it in
// floating point. For x = 0 and 1280 to 986 the position is 0.5 * 1280 / 986 - 0.5 = 0.149, so
// pixel 0 counts about 85% and pixel 1 about 15%.
double exactLevel(const std::vector<uint32_t> &from, const Sizes &size, int x, int y, int channel)
{
    auto source = [](int at, int pixels, int to) {
        return std::min(double(pixels - 1), std::max(0.0, (at + 0.5) * pixels / to - 0.5));
    };
    const double sx = source(x, size.width, kPreviewWidth);
    const double sy = source(y, size.height, kPreviewHeight);
    const int x0 = int(sx), y0 = int(sy);
    // At the right and bottom edge the neighbour is the last pixel itself, which keeps the reads
    // inside the picture.
    const int x1 = std::min(x0 + 1, size.width - 1), y1 = std::min(y0 + 1, size.height - 1);
    auto level = [&](int px, int py) {
        return double((from[size_t(py) * size.width + px] >> (8 * channel)) & 255);
    };
    const double fx = sx - x0, fy = sy - y0;
    return (level(x0, y0) * (1 - fx) + level(x1, y0) * fx) * (1 - fy) +
           (level(x0, y1) * (1 - fx) + level(x1, y1) * fx) * fy;
}

// Every 7th row and column is enough to find the worst rounding.
double largestDifference(const std::vector<uint32_t> &from, const Sizes &size,
                         const std::vector<uint32_t> &scaled)
{
    double largest = 0;
    // Channels 0 to 2 are the colours; alpha, the top byte, is left out.
    for (int y = 0; y < kPreviewHeight; y += 7)
        for (int x = 0; x < kPreviewWidth; x += 7)
            for (int channel = 0; channel < 3; ++channel) {
                const double level = (scaled[size_t(y) * kPreviewWidth + x] >> (8 * channel)) & 255;
                largest = std::max(largest, std::fabs(level - exactLevel(from, size, x, y, channel)));
            }
    return largest;
}

void pixmanScale(std::vector<uint32_t> &from, const Sizes &size, std::vector<uint32_t> &to)
{
    // Both images work directly on the vectors' memory, so the vectors must outlive them. The
    // stride is in bytes, 4 per pixel.
    pixman_image_t *source = pixman_image_create_bits(PIXMAN_x8r8g8b8, size.width, size.height,
                                                      from.data(), size.width * 4);
    pixman_image_t *target = pixman_image_create_bits(PIXMAN_a8r8g8b8, kPreviewWidth,
                                                      kPreviewHeight, to.data(), kPreviewWidth * 4);
    pixman_transform_t scale;
    // pixman's transform leads from target to source coordinates, so shrinking needs a factor
    // above 1: 1280 / 986 is about 1.298.
    pixman_transform_init_scale(&scale, pixman_double_to_fixed(double(size.width) / kPreviewWidth),
                                pixman_double_to_fixed(double(size.height) / kPreviewHeight));
    pixman_image_set_transform(source, &scale);
    pixman_image_set_filter(source, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    // Samples beyond the border take the nearest edge pixel. By default they would be transparent
    // and darken the edges.
    pixman_image_set_repeat(source, PIXMAN_REPEAT_PAD);
    pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, target, 0, 0, 0, 0, 0, 0,
                             kPreviewWidth, kPreviewHeight);
    pixman_image_unref(source);
    pixman_image_unref(target);
}

void BM_Pixman(benchmark::State &state)
{
    const Sizes size = programSize(int(state.range(0)));
    std::vector<uint32_t> from = noisePicture(size);
    std::vector<uint32_t> to(size_t(kPreviewWidth) * kPreviewHeight);
    for (auto _ : state)
        pixmanScale(from, size, to);
    // Runs after the loop and so outside the measured time.
    state.counters["maxDiff"] = largestDifference(from, size, to);
}

void BM_BilinearScaler(benchmark::State &state)
{
    const Sizes size = programSize(int(state.range(0)));
    std::vector<uint32_t> from = noisePicture(size);
    std::vector<uint32_t> to(size_t(kPreviewWidth) * kPreviewHeight);
    render::BilinearScaler scaler;
    // Prepared once before the loop, so the timing covers scaling alone. If it fails, the
    // benchmark is reported as skipped with an error instead of a time.
    if (!scaler.prepare(QSize(size.width, size.height), QSize(kPreviewWidth, kPreviewHeight))) {
        state.SkipWithError("this machine has no AVX2");
        return;
    }
    for (auto _ : state)
        scaler.scale(reinterpret_cast<const uint8_t *>(from.data()), size.width * 4,
                     reinterpret_cast<uint8_t *>(to.data()), kPreviewWidth * 4);
    state.counters["maxDiff"] = largestDifference(from, size, to);
}

void BM_FrameScaler(benchmark::State &state)
{
    const Sizes size = programSize(int(state.range(0)));
    AVFrame *frame = av_frame_alloc();
    // Format and size have to be set before av_frame_get_buffer, which derives the planes from
    // them.
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = size.width;
    frame->height = size.height;
    if (av_frame_get_buffer(frame, 0) < 0) {
        av_frame_free(&frame);
        state.SkipWithError("no frame");
        return;
    }
    srand(13);
    // The colour planes have half the luma rows, rounded up: 360 for 720. Filling whole lines by
    // linesize covers any padding too. The levels run from 16 to 235.
    for (int plane = 0; plane < 3; ++plane)
        for (int i = 0; i < frame->linesize[plane] * (plane ? (size.height + 1) / 2 : size.height); ++i)
            frame->data[plane][i] = uint8_t(16 + rand() % 220);
    std::vector<uint32_t> to(size_t(kPreviewWidth) * kPreviewHeight);
    render::FrameScaler scaler;
    for (auto _ : state)
        if (!scaler.scale(*frame, reinterpret_cast<uint8_t *>(to.data()), kPreviewWidth * 4,
                          QSize(kPreviewWidth, kPreviewHeight))) {
            // Leaves the loop instead of returning, so the frame is still freed below.
            state.SkipWithError("this machine has no AVX2");
            break;
        }
    av_frame_free(&frame);
}

// The argument becomes part of the name, as in "BM_Pixman/720". The rows in main refer to these
// names, so renaming a benchmark or changing a size means changing the rows too.
BENCHMARK(BM_Pixman)->Arg(720)->Arg(1080)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BilinearScaler)->Arg(720)->Arg(1080)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameScaler)->Arg(720)->Arg(1080)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Takes the benchmark library's own options, such as a filter, out of argv. With a filter, a
    // row's ratio needs both of its benchmarks to have run.
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter({
        {"720p program into the preview: own scaler / pixman", "BM_BilinearScaler/720", "",
         "BM_Pixman/720", "", 0.0},
        {"1080p program into the preview: own scaler / pixman", "BM_BilinearScaler/1080", "",
         "BM_Pixman/1080", "", 0.0},
        {"720p decoded frame into the preview: its planes scaled / pixman on its picture",
         "BM_FrameScaler/720", "", "BM_Pixman/720", "", 0.0},
        {"1080p decoded frame into the preview: its planes scaled / pixman on its picture",
         "BM_FrameScaler/1080", "", "BM_Pixman/1080", "", 0.0},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
