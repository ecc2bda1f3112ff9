// The renderer's frame at 1080p against a plain copy of a 1080p frame, in one
// run: one opaque full-frame image, and scenes nested in pairs (each level
// shows the next one twice, up to 14 levels: 16384 places) to show that a
// scene is composed once a frame, the time growing with the levels.
// The frame time is the graphics thread's own average while the program goes
// to the frame bus. Goal: one image composes in at most 3x the plain copy.
#include <benchmark/benchmark.h>
#include <kiv.h>

#include "ProgramVideo.h"
#include "RatioReporter.h"
#include "src/media-bus.h"

#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

QTemporaryDir *g_dir = nullptr;

void IgnoreFrame(void *, const media_video_frame *) {}

kiv_source_t *FullFrameImage()
{
    const QString path = g_dir->filePath("picture.png");
    if (!QFileInfo::exists(path)) {
        QImage picture(kWidth, kHeight, QImage::Format_RGB32);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                picture.setPixel(x, y, qRgb(x / 8, y / 5, (x + y) / 12));
        picture.save(path);
    }
    kiv_data_t *settings = kiv_data_create();
    kiv_data_set_string(settings, "file", path.toUtf8().constData());
    kiv_source_t *image = kiv_source_create("image_source", "picture", settings, nullptr);
    kiv_data_release(settings);
    return image;
}

// The graphics thread's average frame time with this program on the bus.
double FrameTimeSeconds(kiv_source_t *program)
{
    kiv_set_output_source(0, program);
    media_bus_subscribe_video(IgnoreFrame, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const double seconds = double(kiv_get_average_frame_time_ns()) / 1e9;
    media_bus_unsubscribe_video(IgnoreFrame, nullptr);
    kiv_set_output_source(0, nullptr);
    return seconds;
}

void BM_PlainCopy(benchmark::State &state)
{
    std::vector<uint8_t> from(size_t(kWidth) * kHeight * 4, 7), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

void BM_OneImage(benchmark::State &state)
{
    kiv_source_t *image = FullFrameImage();
    kiv_scene_t *scene = kiv_scene_create("one image");
    kiv_scene_add(scene, image);
    for (auto _ : state)
        state.SetIterationTime(FrameTimeSeconds(kiv_scene_get_source(scene)));
    kiv_scene_release(scene);
    kiv_source_release(image);
}

// Level 0 holds the image; every level above holds the one below twice.
void BM_NestedPairs(benchmark::State &state)
{
    kiv_source_t *image = FullFrameImage();
    std::vector<kiv_scene_t *> scenes;
    for (int level = 0; level <= state.range(0); ++level) {
        kiv_scene_t *scene = kiv_scene_create(("level " + std::to_string(level)).c_str());
        kiv_source_t *inner = level ? kiv_scene_get_source(scenes.back()) : image;
        kiv_scene_add(scene, inner);
        if (level)
            kiv_scene_add(scene, inner);
        scenes.push_back(scene);
    }
    for (auto _ : state)
        state.SetIterationTime(FrameTimeSeconds(kiv_scene_get_source(scenes.back())));
    for (auto it = scenes.rbegin(); it != scenes.rend(); ++it)
        kiv_scene_release(*it);
    kiv_source_release(image);
}

BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneImage)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedPairs)->DenseRange(2, 14, 3)->UseManualTime()->Iterations(2)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    g_dir = &dir;
    if (!kiv_startup("en-US", nullptr, nullptr) || !StartProgramVideo(kWidth, kHeight))
        return 1;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter({
        {"one image at 1080p: frame / plain copy", "BM_OneImage", "", "BM_PlainCopy", "", 3.0},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    kiv_shutdown();
    return 0;
}
