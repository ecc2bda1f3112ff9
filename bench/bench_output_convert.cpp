// What handing the composed 1080p picture to the outputs costs the thread
// that composes it, with one recording and then with two at once. A test
// thread pushes 1920x1080 BGRA pictures on the frame bus at 30 fps, as the
// graphics thread does, for KIV_BENCH_SECONDS (default 10) per run; each
// recording encodes x264 ultrafast into a file.
// Prints per frame: the pushing thread's CPU (mean, median, and the page
// faults of new buffers), the process's CPU, the pictures converted for the
// encoders, and the frames dropped.
// Goal: the pushing thread's median cost with two recordings at most 1.1x
// its cost with one (the picture is converted once, and not on that thread).
#include <kiv.h>

#include "../libkiv/src/media-bus.h"

#include <dlfcn.h>
#include <ftw.h>
#include <unistd.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080, kFps = 30;

std::atomic<uint64_t> g_conversions{0};

void countConversion(void *, int, uint32_t, uint32_t, uint64_t)
{
    ++g_conversions;
}

// Looked up at run time, so that the benchmark also runs against a library
// without the hook (LD_LIBRARY_PATH) to compare with.
bool watchConversions(bool on)
{
    using Watch = void (*)(media_conversion_cb, void *);
    const auto watch = reinterpret_cast<Watch>(dlsym(RTLD_DEFAULT, "media_bus_watch_conversions"));
    if (watch)
        watch(on ? countConversion : nullptr, nullptr);
    return watch != nullptr;
}

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

long threadPageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Recording {
    kiv_encoder_t *video = nullptr;
    kiv_encoder_t *audio = nullptr;
    kiv_output_t *output = nullptr;

    explicit Recording(const std::string &path)
    {
        kiv_data_t *settings = kiv_data_create();
        kiv_data_set_int(settings, "bitrate", 6000);
        kiv_data_set_string(settings, "preset", "ultrafast");
        video = kiv_video_encoder_create("kiv_x264", "bench_h264", settings, nullptr);
        kiv_data_release(settings);
        audio = kiv_audio_encoder_create("ffmpeg_aac", "bench_aac", nullptr, 0, nullptr);
        settings = kiv_data_create();
        kiv_data_set_string(settings, "path", path.c_str());
        output = kiv_output_create("ffmpeg_muxer", "bench_record", settings, nullptr);
        kiv_data_release(settings);
        kiv_output_set_video_encoder(output, video);
        kiv_output_set_audio_encoder(output, audio, 0);
    }
    ~Recording()
    {
        kiv_output_release(output);
        kiv_encoder_release(video);
        kiv_encoder_release(audio);
    }
};

struct RunFigures {
    double pusherMsPerFrame = 0;
    double pusherMedianMs = 0;
    double processMsPerFrame = 0;
    double conversionsPerFrame = 0;
    double pusherFaultsPerFrame = 0;
    int dropped = 0;
    int frames = 0;
};

// Pushes pictures, paced by the clock, until the time is up; the pushing
// thread's CPU is counted inside the pushes only.
double pushPictures(int seconds, int &pushed, long *faults = nullptr,
                    std::vector<double> *each = nullptr)
{
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    const auto begin = std::chrono::steady_clock::now();
    const auto end = begin + std::chrono::seconds(seconds);
    double cpu = 0;
    for (pushed = 0;; ++pushed) {
        const auto due = begin + std::chrono::nanoseconds(1000000000ll * pushed / kFps);
        if (due >= end)
            break;
        std::this_thread::sleep_until(due);
        const uint8_t shade = uint8_t(pushed * 3);
        for (size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i] = shade;
            pixels[i + 1] = uint8_t(i / (kWidth * 4));
            pixels[i + 2] = uint8_t(255 - shade);
            pixels[i + 3] = 255;
        }
        const media_video_frame frame{pixels.data(), kWidth, kHeight, kWidth * 4,
                                      uint64_t(pushed) * 1000000000ull / kFps,
                                      MEDIA_PIXEL_BGRA, nullptr, nullptr};
        const double before = threadCpuSeconds();
        const long faultsBefore = threadPageFaults();
        media_bus_push_video(&frame);
        const double spent = threadCpuSeconds() - before;
        cpu += spent;
        if (each)
            each->push_back(spent);
        if (faults)
            *faults += threadPageFaults() - faultsBefore;
    }
    return cpu;
}

bool waitActive(const std::vector<std::unique_ptr<Recording>> &recordings, bool active)
{
    for (int waited = 0; waited < 20000; waited += 10) {
        bool all = true;
        for (const auto &recording : recordings)
            all = all && kiv_output_active(recording->output) == active;
        if (all)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool runRecordings(int count, const std::string &folder, int seconds, RunFigures &figures)
{
    std::vector<std::unique_ptr<Recording>> recordings;
    for (int i = 0; i < count; ++i)
        recordings.push_back(std::make_unique<Recording>(folder + "run" + std::to_string(count) +
                                                         "-" + std::to_string(i) + ".mkv"));
    // The outputs take their size from the first picture they see.
    std::atomic<bool> starting{true};
    std::thread feeder([&] {
        int ignored = 0;
        while (starting)
            pushPictures(1, ignored);
    });
    for (const auto &recording : recordings)
        kiv_output_start(recording->output);
    const bool started = waitActive(recordings, true);
    starting = false;
    feeder.join();
    if (!started)
        return false;
    g_conversions = 0;
    const double processBefore = processCpuSeconds();
    long faults = 0;
    std::vector<double> each;
    const double pusherCpu = pushPictures(seconds, figures.frames, &faults, &each);
    const double processCpu = processCpuSeconds() - processBefore;
    const uint64_t conversions = g_conversions;
    for (const auto &recording : recordings)
        kiv_output_stop(recording->output);
    const bool stopped = waitActive(recordings, false);
    for (const auto &recording : recordings)
        figures.dropped += kiv_output_get_frames_dropped(recording->output);
    const double frames = std::max(1, figures.frames);
    figures.pusherMsPerFrame = pusherCpu * 1000 / frames;
    figures.processMsPerFrame = processCpu * 1000 / frames;
    figures.pusherFaultsPerFrame = double(faults) / frames;
    if (!each.empty()) {
        std::nth_element(each.begin(), each.begin() + long(each.size() / 2), each.end());
        figures.pusherMedianMs = each[each.size() / 2] * 1000;
    }
    figures.conversionsPerFrame = double(conversions) / frames;
    return stopped;
}

int removeEntry(const char *path, const struct stat *, int, FTW *)
{
    return ::remove(path);
}

void print(const char *label, const RunFigures &figures, bool counted)
{
    printf("%-16s pushing thread %.3f ms/frame (median %.3f, %.0f page faults), process %.2f "
           "ms/frame, ",
           label, figures.pusherMsPerFrame, figures.pusherMedianMs, figures.pusherFaultsPerFrame,
           figures.processMsPerFrame);
    if (counted)
        printf("%.2f conversions/frame, ", figures.conversionsPerFrame);
    else
        printf("conversions not counted, ");
    printf("%d dropped of %d\n", figures.dropped, figures.frames);
}

} // namespace

int main()
{
    const char *secondsText = getenv("KIV_BENCH_SECONDS");
    const int seconds = secondsText && atoi(secondsText) > 0 ? atoi(secondsText) : 10;
    char folderTemplate[] = "/tmp/bench_output_convert-XXXXXX";
    if (!mkdtemp(folderTemplate)) {
        perror("mkdtemp");
        return 2;
    }
    const std::string folder = std::string(folderTemplate) + "/";
    const bool counted = watchConversions(true);
    RunFigures one, two;
    const bool ran =
        runRecordings(1, folder, seconds, one) && runRecordings(2, folder, seconds, two);
    nftw(folderTemplate, removeEntry, 8, FTW_DEPTH | FTW_PHYS);
    if (!ran) {
        fprintf(stderr, "the recordings did not start or stop\n");
        return 2;
    }
    watchConversions(false);
    print("one recording", one, counted);
    print("two recordings", two, counted);
    const double ratio = one.pusherMedianMs > 0 ? two.pusherMedianMs / one.pusherMedianMs : 0;
    printf("pushing thread's median per frame, two recordings / one: %.2fx (goal: at most 1.1x)\n",
           ratio);
    return 0;
}
