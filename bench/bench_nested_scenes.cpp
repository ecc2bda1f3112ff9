// Engine-only figures of nested scenes at 1080p: level k shows level k + 1
// twice, side by side at half size, over a small colour patch of its own;
// the deepest level holds a colour patch and a counting one. Levels 8, 12 and 15 are
// 2^8 to 2^15 places of the deepest scene but only 9 to 16 scenes: a frame
// must cost what its scenes cost, not what its places cost.
// Per depth: the graphics thread's average frame time while the program goes
// to the frame bus, and the counting patch's pictures made per frame (a count
// that the machine's load does not change; 1 when each scene is composed once
// a frame). Goal: depth 15 costs at most 3x depth 8 (16 scenes against 9).
#include <benchmark/benchmark.h>
#include <kiv.h>

#include "ProgramVideo.h"
#include "RatioReporter.h"
#include "counting-source.h"
#include "src/media-bus.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

std::atomic<long> g_frames{0};

void CountFrame(void *, const media_video_frame *)
{
    ++g_frames;
}

kiv_source_t *ColourPatch(const std::string &name, long long abgr)
{
    kiv_data_t *settings = kiv_data_create();
    kiv_data_set_int(settings, "color", abgr);
    kiv_data_set_int(settings, "width", 48);
    kiv_data_set_int(settings, "height", 48);
    kiv_source_t *patch = kiv_source_create("color_source", name.c_str(), settings, nullptr);
    kiv_data_release(settings);
    return patch;
}

void Place(kiv_sceneitem_t *item, float x, float y, float scale)
{
    vec2 pos{x, y}, size{scale, scale};
    kiv_sceneitem_set_pos(item, &pos);
    kiv_sceneitem_set_scale(item, &size);
}

// Level 0 is the program; the deepest level holds the counting patch.
class NestedLevels {
public:
    explicit NestedLevels(int depth)
    {
        counting_ = kiv_source_create("test_counting_source", "counting", nullptr, nullptr);
        for (int level = depth; level >= 0; --level) {
            kiv_scene_t *scene = kiv_scene_create(("level " + std::to_string(level)).c_str());
            patches_.push_back(ColourPatch("patch " + std::to_string(level), 0xff20a020));
            Place(kiv_scene_add(scene, patches_.back()), 40, 40, 1.0f);
            if (scenes_.empty()) {
                Place(kiv_scene_add(scene, counting_), 200, 200, 1.0f);
            } else {
                kiv_source_t *inner = kiv_scene_get_source(scenes_.back());
                Place(kiv_scene_add(scene, inner), 0, 0, 0.5f);
                Place(kiv_scene_add(scene, inner), kWidth / 2.0f, kHeight / 2.0f, 0.5f);
            }
            scenes_.push_back(scene);
        }
    }
    ~NestedLevels()
    {
        for (auto it = scenes_.rbegin(); it != scenes_.rend(); ++it)
            kiv_scene_release(*it);
        for (kiv_source_t *patch : patches_)
            kiv_source_release(patch);
        kiv_source_release(counting_);
    }
    kiv_source_t *Program() const { return kiv_scene_get_source(scenes_.back()); }

private:
    std::vector<kiv_scene_t *> scenes_;
    std::vector<kiv_source_t *> patches_;
    kiv_source_t *counting_ = nullptr;
};

void BM_NestedScenes(benchmark::State &state)
{
    NestedLevels levels(int(state.range(0)));
    kiv_set_output_source(0, levels.Program());
    media_bus_subscribe_video(CountFrame, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (auto _ : state) {
        const long frames = g_frames, pictures = CountingSource::renders;
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        state.SetIterationTime(double(kiv_get_average_frame_time_ns()) / 1e9);
        const long framesMade = g_frames - frames;
        state.counters["frames"] = double(framesMade);
        state.counters["deepest_pictures_per_frame"] =
            framesMade ? double(CountingSource::renders - pictures) / double(framesMade) : 0.0;
    }
    media_bus_unsubscribe_video(CountFrame, nullptr);
    kiv_set_output_source(0, nullptr);
}

BENCHMARK(BM_NestedScenes)->Arg(8)->Arg(12)->Arg(15)->UseManualTime()->Iterations(2)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (!kiv_startup("en-US", nullptr, nullptr) || !StartProgramVideo(kWidth, kHeight) ||
        !CountingSource::registerType())
        return 1;
    benchmark::Initialize(&argc, argv);
    printf("Engine-only figures: the graphics thread's frame time, no application.\n");
    RatioReporter reporter({
        {"nested scenes, depth 15 / depth 8 frame time", "BM_NestedScenes/15", "",
         "BM_NestedScenes/8", "", 3.0},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    kiv_shutdown();
    return 0;
}
