// Two 1080p screen captures in the program (one whole screen, one region of
// it) against a plain shared-memory grab loop on the same private X server:
// the program must hold its 30 fps, and its frame time is printed as a
// ratio of the time two plain grabs take. The same program with a plain
// colour source instead shows what the machine allows in the same run: on a
// loaded machine that misses frames too, the captures must keep its rate.
#include <benchmark/benchmark.h>
#include <kiv.h>

#include "src/media-bus.h"
#include "xvfb-server.h"

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kSeconds = 5;

double g_plainGrabMs = 0.0;
double g_programFps = 0.0;
double g_programFrameMs = 0.0;
double g_colourFps = 0.0;

void BM_PlainSharedMemoryGrab(benchmark::State &state)
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const size_t bytes = size_t(kWidth) * kHeight * 4;
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    void *address = shmat(id, nullptr, 0);
    const xcb_shm_seg_t segment = xcb_generate_id(connection);
    xcb_shm_attach(connection, segment, uint32_t(id), 0);
    shmctl(id, IPC_RMID, nullptr);
    for (auto _ : state) {
        auto *reply = xcb_shm_get_image_reply(
            connection,
            xcb_shm_get_image(connection, root, 0, 0, kWidth, kHeight, ~0u,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0),
            nullptr);
        benchmark::DoNotOptimize(static_cast<uint8_t *>(address)[bytes / 2]);
        std::free(reply);
    }
    xcb_shm_detach(connection, segment);
    xcb_disconnect(connection);
    shmdt(address);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainSharedMemoryGrab)->Unit(benchmark::kMillisecond)->Iterations(200);

struct FrameCounter {
    static void count(void *param, const media_video_frame *frame)
    {
        auto *counter = static_cast<FrameCounter *>(param);
        ++counter->frames;
        // The top-left corner shows the white root once the screen is grabbed.
        if (frame->rgba && frame->width > 10 && frame->height > 10 &&
            frame->rgba[10 * frame->linesize + 10 * 4] != 0)
            counter->showing = true;
    }
    std::atomic<int> frames{0};
    std::atomic<bool> showing{false};
};

kiv_source_t *screenCapture(const char *name)
{
    kiv_data_t *settings = kiv_data_create();
    kiv_data_set_int(settings, "display", 0);
    kiv_source_t *source = kiv_source_create("display_capture", name, settings, nullptr);
    kiv_data_release(settings);
    return source;
}

// A region capture as the region selector makes it: the screen cropped by a filter.
void cropToRegion(kiv_source_t *source)
{
    kiv_data_t *margins = kiv_data_create();
    kiv_data_set_int(margins, "left", 200);
    kiv_data_set_int(margins, "top", 100);
    kiv_data_set_int(margins, "right", 520);
    kiv_data_set_int(margins, "bottom", 380);
    kiv_source_t *crop = kiv_source_create_private("crop_filter", "Crop", margins);
    kiv_data_release(margins);
    kiv_source_filter_add(source, crop);
    kiv_source_release(crop);
}

struct ProgramRun {
    double fps = 0.0;
    double frameMs = 0.0;
};

// The program at 1080p30 showing the scene the function fills, measured for
// kSeconds after a second of warming up.
template <typename FillScene>
ProgramRun runProgram(benchmark::State &state, FillScene fillScene)
{
    kiv_startup("en-US", nullptr, nullptr);
    kiv_video_info ovi{};
    ovi.graphics_module = "libkiv-opengl.so";
    ovi.fps_num = 30;
    ovi.fps_den = 1;
    ovi.base_width = ovi.output_width = kWidth;
    ovi.base_height = ovi.output_height = kHeight;
    ovi.output_format = VIDEO_FORMAT_RGBA;
    ovi.colorspace = VIDEO_CS_709;
    ovi.range = VIDEO_RANGE_PARTIAL;
    ovi.scale_type = KIV_SCALE_BICUBIC;
    kiv_reset_video(&ovi);

    kiv_scene_t *scene = kiv_scene_create("Scene");
    std::vector<kiv_source_t *> sources = fillScene(scene);
    kiv_set_output_source(0, kiv_scene_get_source(scene));

    ProgramRun run;
    FrameCounter counter;
    media_bus_subscribe_video(&FrameCounter::count, &counter);
    // The first grabs touch fresh memory and can take seconds on a loaded
    // machine; the measure starts a second after the program shows the screen.
    for (int waited = 0; !counter.showing && waited < 200; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    for (auto _ : state) {
        const int before = counter.frames;
        const uint32_t laggedBefore = kiv_get_lagged_frames();
        std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
        run.fps = double(counter.frames - before) / kSeconds;
        state.counters["fps"] = run.fps;
        state.counters["lagged"] = double(kiv_get_lagged_frames() - laggedBefore);
    }
    run.frameMs = double(kiv_get_average_frame_time_ns()) / 1e6;
    state.counters["frame_ms"] = run.frameMs;
    media_bus_unsubscribe_video(&FrameCounter::count, &counter);

    kiv_set_output_source(0, nullptr);
    for (kiv_source_t *source : sources)
        kiv_source_release(source);
    kiv_scene_release(scene);
    kiv_shutdown();
    return run;
}

void BM_ColourSourceInProgram(benchmark::State &state)
{
    const ProgramRun run = runProgram(state, [](kiv_scene_t *scene) {
        kiv_data_t *settings = kiv_data_create();
        kiv_data_set_int(settings, "color", 0xffffffffLL); // white, like the root
        kiv_data_set_int(settings, "width", kWidth);
        kiv_data_set_int(settings, "height", kHeight);
        kiv_source_t *colour = kiv_source_create("color_source", "Colour", settings, nullptr);
        kiv_data_release(settings);
        kiv_scene_add(scene, colour);
        return std::vector<kiv_source_t *>{colour};
    });
    g_colourFps = run.fps;
}
BENCHMARK(BM_ColourSourceInProgram)->Unit(benchmark::kSecond)->Iterations(1);

void BM_TwoCapturesInProgram(benchmark::State &state)
{
    const ProgramRun run = runProgram(state, [](kiv_scene_t *scene) {
        kiv_source_t *screen = screenCapture("Screen");
        kiv_source_t *region = screenCapture("Region");
        cropToRegion(region);
        kiv_scene_add(scene, screen);
        kiv_sceneitem_t *regionItem = kiv_scene_add(scene, region);
        const vec2 half{0.5f, 0.5f}, corner{960.0f, 540.0f};
        kiv_sceneitem_set_scale(regionItem, &half);
        kiv_sceneitem_set_pos(regionItem, &corner);
        return std::vector<kiv_source_t *>{screen, region};
    });
    g_programFps = run.fps;
    g_programFrameMs = run.frameMs;
}
BENCHMARK(BM_TwoCapturesInProgram)->Unit(benchmark::kSecond)->Iterations(1);

// Keeps the plain loop's time per grab for the summary.
class Summary : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (run.run_name.function_name == "BM_PlainSharedMemoryGrab")
                g_plainGrabMs = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv)
{
    kivtest::XvfbServer server(QStringLiteral("%1x%2x24").arg(kWidth).arg(kHeight));
    if (!server.running()) {
        std::fprintf(stderr, "bench_screen_capture: Xvfb is not available\n");
        return 1;
    }
    setenv("DISPLAY", server.name().toUtf8().constData(), 1);
    server.startClient(QStringLiteral("xmessage"), {QStringLiteral("-geometry"),
                                                    QStringLiteral("800x600+100+100"),
                                                    QStringLiteral("screen capture benchmark")});

    benchmark::Initialize(&argc, argv);
    Summary reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (g_plainGrabMs > 0.0)
        std::printf("program: %.1f fps with two 1080p captures, %.2f ms a frame = %.2fx two "
                    "plain shared-memory grabs (%.2f ms each)\n",
                    g_programFps, g_programFrameMs, g_programFrameMs / (2.0 * g_plainGrabMs),
                    g_plainGrabMs);
    std::printf("same program with a colour source instead: %.1f fps (captures at %.2fx its rate)\n",
                g_colourFps, g_colourFps > 0.0 ? g_programFps / g_colourFps : 0.0);
    const bool machineHolds30 = g_colourFps >= 29.0;
    const bool held = machineHolds30 ? g_programFps >= 29.0 : g_programFps >= g_colourFps - 1.0;
    return held ? 0 : 2;
}
