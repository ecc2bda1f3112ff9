// Recording and streaming 720p30 against the ffmpeg command line encoding the
// same clip with the same x264 and AAC settings, each pinned to two cores
// (KIV_BENCH_CORES, default "0,1"; KIV_BENCH_FFMPEG_CORES, default "2,3") for
// KIV_BENCH_SECONDS (default 60); halfway the two sides swap their cores.
// The engine plays the clip in a scene and records it while the command line
// reads it at its own rate (-re). Then the engine records and streams to a local
// RTMP server at once, and the received stream is counted frame by frame:
// once with one encoder object for both (one encode, as the presenter's
// program shares the stream's encoder with the recording) and once with an
// encoder object each.
// KIV_BENCH_NO_STREAM leaves the stream run out.
// Goals: CPU per second of output at most 1.1x the command line's, no
// dropped frame, every encoded frame received.
#include <kiv.h>

#include "rtmp-server.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <dirent.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

// Writes a test clip, has the engine play it in a looping scene, and reduces both sides to CPU
// seconds per second of output. main drives the phases in a fixed order: clip, engine start, two
// recordBeside halves, up to two runs that record and stream, engine shutdown, report. Outside
// programs go through spawn and finish, which takes their CPU time from wait4, while the engine's
// share is the difference of ownCpu readings inside runOutputs. Output objects hold the kiv
// references and are deleted before kiv_shutdown.
extern char **environ;

namespace {

// Both the engine's settings and the command line's arguments are built from these, so a change
// here keeps the two sides alike. The engine takes the keyframe distance in seconds, the command
// line in frames: 2 * 30 = 60 for -g.
constexpr int kWidth = 1280, kHeight = 720, kFps = 30;
constexpr int kVideoKbps = 2500, kAudioKbps = 160, kKeyintSec = 2;
constexpr const char *kPreset = "veryfast";

// atoi gives 0 for text without a leading number, so unset, empty, zero and negative values all
// end at the fallback, while "30s" counts as 30.
int envInt(const char *name, int fallback)
{
    const char *value = getenv(name);
    return value && atoi(value) > 0 ? atoi(value) : fallback;
}

// Expects plain numbers between commas. For "0,1" the first piece runs from 0 to the comma at 1
// and sets core 0, the second from 2 to the end at 3 and sets core 1; start is then 4 and the loop
// ends.
cpu_set_t coreSet(const std::string &list)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (size_t start = 0; start < list.size();) {
        size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        CPU_SET(atoi(list.substr(start, end - start).c_str()), &set);
        start = end + 1;
    }
    return set;
}

// Moves every thread of this process, the engine's included, to the cores.
void pinToCores(const std::string &list)
{
    const cpu_set_t set = coreSet(list);
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks) {
        perror("/proc/self/task");
        return;
    }
    // The entries "." and ".." become 0 and are skipped, which matters because sched_setaffinity
    // takes 0 as the calling thread. Threads and programs started later inherit the mask of the
    // thread that starts them.
    while (const dirent *task = readdir(tasks)) {
        const pid_t tid = pid_t(atoi(task->d_name));
        if (tid > 0 && sched_setaffinity(tid, sizeof(set), &set) != 0)
            perror("sched_setaffinity");
    }
    closedir(tasks);
}

double seconds(const timeval &tv)
{
    return double(tv.tv_sec) + double(tv.tv_usec) / 1e6;
}

double cpuOf(const rusage &usage)
{
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Sums user and system time over all threads of this process. Child processes are not part of
// RUSAGE_SELF, so an ffmpeg running at the same time does not raise the engine's figure.
double ownCpu()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return cpuOf(usage);
}

// Starts a program found on PATH without waiting for it, and returns its pid or -1. The pid has to
// go to finish, which collects the exit status. outFd becomes the child's standard output; closeFd
// is a descriptor the child must not keep, such as the reading end of the caller's pipe.
pid_t spawn(const std::vector<std::string> &args, int outFd = -1, int closeFd = -1)
{
    std::vector<char *> argv;
    // The pointers lead into the strings of args, so these must stay alive until posix_spawnp has
    // returned.
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    if (closeFd >= 0)
        posix_spawn_file_actions_addclose(&actions, closeFd);
    pid_t pid = 0;
    // Returns an error number instead of setting errno, hence the comparison with 0 below.
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        fprintf(stderr, "could not start %s\n", argv[0]);
        return -1;
    }
    return pid;
}

// Waits for a started program; its CPU time goes to cpu.
bool finish(pid_t pid, double *cpu = nullptr)
{
    // A failed spawn hands over -1, which wait4 would take as "any child" and so might collect
    // another program. The caller's cpu keeps its earlier value in this case.
    if (pid < 0)
        return false;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (cpu)
        *cpu = cpuOf(usage);
    // A program ended by a signal counts as failed, as does a nonzero exit code.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs a program (no shell) and waits; its CPU time goes to cpu, its
// standard output to captured when given.
bool run(const std::vector<std::string> &args, double *cpu = nullptr,
         std::string *captured = nullptr)
{
    // Without captured both stay -1, and spawn then leaves the child's descriptors as they are.
    int pipeFds[2] = {-1, -1};
    if (captured && pipe(pipeFds) != 0)
        return false;
    const pid_t pid = spawn(args, pipeFds[1], pipeFds[0]);
    // The parent's copy of the writing end has to go before the read loop: while it is open, read
    // would not report the end of the data even after the child has exited.
    if (pipeFds[1] >= 0)
        close(pipeFds[1]);
    if (captured && pipeFds[0] >= 0) {
        char buffer[4096];
        ssize_t got;
        // The pipe is drained before finish waits. The other way round, a child writing more than
        // the pipe holds would block while the parent waits for it to exit.
        while (pid >= 0 && (got = read(pipeFds[0], buffer, sizeof(buffer))) > 0)
            captured->append(buffer, size_t(got));
        close(pipeFds[0]);
    }
    return finish(pid, cpu);
}

// Counts the packets of the first video stream by having ffprobe read the whole file and print the
// bare number. A failed ffprobe gives -1, which cannot match a frame count in the report.
int videoPackets(const std::string &path)
{
    std::string out;
    if (!run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets",
              "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", path},
             nullptr, &out))
        return -1;
    return atoi(out.c_str());
}

// The caller owns the returned reference. These settings have their counterparts in the arguments
// recordBeside passes to the command line, so change both together.
kiv_encoder_t *videoEncoder()
{
    kiv_data_t *settings = kiv_data_create();
    kiv_data_set_int(settings, "bitrate", kVideoKbps);
    kiv_data_set_string(settings, "rate_control", "CBR");
    kiv_data_set_string(settings, "preset", kPreset);
    kiv_data_set_int(settings, "keyint_sec", kKeyintSec);
    kiv_encoder_t *encoder = kiv_video_encoder_create("kiv_x264", "bench_h264", settings, nullptr);
    kiv_data_release(settings);
    return encoder;
}

kiv_encoder_t *audioEncoder()
{
    kiv_data_t *settings = kiv_data_create();
    kiv_data_set_int(settings, "bitrate", kAudioKbps);
    kiv_encoder_t *encoder =
        kiv_audio_encoder_create("ffmpeg_aac", "bench_aac", settings, 0, nullptr);
    kiv_data_release(settings);
    return encoder;
}

// Owns one reference to each handle it holds. With sharing it takes further references to the
// other object's encoders, so either of the two may be deleted first. Handle it by pointer: a copy
// would release the same references a second time.
struct Output {
    kiv_output_t *output = nullptr;
    kiv_service_t *service = nullptr;
    kiv_encoder_t *video = nullptr;
    kiv_encoder_t *audio = nullptr;

    /* With sharing, its encoder objects are used too. */
    Output(const char *type, kiv_data_t *settings, const Output *sharing = nullptr)
        : video(sharing ? kiv_encoder_get_ref(sharing->video) : videoEncoder()),
          audio(sharing ? kiv_encoder_get_ref(sharing->audio) : audioEncoder())
    {
        output = kiv_output_create(type, type, settings, nullptr);
        kiv_output_set_video_encoder(output, video);
        kiv_output_set_audio_encoder(output, audio, 0);
    }
    ~Output()
    {
        // The output goes first, since it was given the service and the encoders released after
        // it.
        kiv_output_release(output);
        kiv_service_release(service);
        kiv_encoder_release(video);
        kiv_encoder_release(audio);
    }
};

Output *recording(const std::string &path)
{
    kiv_data_t *settings = kiv_data_create();
    kiv_data_set_string(settings, "path", path.c_str());
    Output *out = new Output("ffmpeg_muxer", settings);
    kiv_data_release(settings);
    return out;
}

// Server and key belong to the service rather than to the output's settings. The service is stored
// in the Output, whose destructor releases it; the caller deletes the Output.
Output *streaming(const std::string &server, const std::string &key,
                  const Output *sharing = nullptr)
{
    Output *out = new Output("rtmp_output", nullptr, sharing);
    kiv_data_t *settings = kiv_data_create();
    kiv_data_set_string(settings, "server", server.c_str());
    kiv_data_set_string(settings, "key", key.c_str());
    out->service = kiv_service_create("rtmp_custom", "bench_service", settings, nullptr);
    kiv_data_release(settings);
    kiv_output_set_service(out->output, out->service);
    return out;
}

// Polls every 10 ms until all outputs are active, or all inactive, as want says. Only the sleeps
// count towards ms, so the real wait can be somewhat longer.
bool waitFor(bool want, const std::vector<Output *> &outputs, int ms)
{
    for (int waited = 0; waited < ms; waited += 10) {
        bool all = true;
        for (Output *out : outputs)
            all = all && kiv_output_active(out->output) == want;
        if (all)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

struct EngineRun {
    double cpu = 0;
    double outputSeconds = 0;
    // One entry per output, in the order the outputs were passed to runOutputs. Both stay empty if
    // the outputs did not start, which is how the report recognises such a run.
    std::vector<int> frames, dropped;
    uint32_t lagged = 0;
    bool ok = false;
};

// Runs the outputs for the given time; CPU is the process's over that span.
EngineRun runOutputs(const std::vector<Output *> &outputs, int secs)
{
    EngineRun result;
    for (Output *out : outputs)
        kiv_output_start(out->output);
    // On a timeout the result goes back with its defaults, and its empty vectors mark the run as
    // failed.
    if (!waitFor(true, outputs, 20000)) {
        fprintf(stderr, "outputs did not start\n");
        return result;
    }
    // The starting values are read once all outputs are active, so the cost of starting them stays
    // out of the figures.
    const uint32_t laggedBefore = kiv_get_lagged_frames();
    const double cpuBefore = ownCpu();
    std::this_thread::sleep_for(std::chrono::seconds(secs));
    for (Output *out : outputs)
        kiv_output_stop(out->output);
    // CPU is read after the outputs have become inactive, so the work of finishing the files
    // counts too. The frame totals are read at the same stage.
    result.ok = waitFor(false, outputs, 30000);
    result.cpu = ownCpu() - cpuBefore;
    result.lagged = kiv_get_lagged_frames() - laggedBefore;
    for (Output *out : outputs) {
        result.frames.push_back(kiv_output_get_total_frames(out->output));
        result.dropped.push_back(kiv_output_get_frames_dropped(out->output));
    }
    // Output time comes from the first output's frames, not from the clock: 1800 frames at 30 fps
    // are 60 s. The list of outputs must therefore not be empty.
    result.outputSeconds = double(result.frames.front()) / kFps;
    return result;
}

bool startEngine(const std::string &clip)
{
    if (!kiv_startup("en-US", nullptr, nullptr))
        return false;
    kiv_audio_info audio{48000, SPEAKERS_STEREO};
    // Canvas and output have the same size, which is also the clip's, so no change of size is
    // asked of the engine.
    kiv_video_info video{};
    video.fps_num = kFps;
    video.fps_den = 1;
    video.base_width = video.output_width = kWidth;
    video.base_height = video.output_height = kHeight;
    video.output_format = VIDEO_FORMAT_NV12;
    video.colorspace = VIDEO_CS_709;
    video.range = VIDEO_RANGE_PARTIAL;
    video.scale_type = KIV_SCALE_BICUBIC;
    if (!kiv_reset_audio(&audio) || kiv_reset_video(&video) != KIV_VIDEO_SUCCESS)
        return false;
    kiv_data_t *settings = kiv_data_create();
    kiv_data_set_string(settings, "local_file", clip.c_str());
    // The clip lasts KIV_BENCH_SECONDS, but the engine plays on through both halves and the stream
    // runs, so it has to repeat.
    kiv_data_set_bool(settings, "looping", true);
    kiv_source_t *media = kiv_source_create("ffmpeg_source", "clip", settings, nullptr);
    kiv_data_release(settings);
    kiv_scene_t *scene = kiv_scene_create("bench");
    kiv_scene_add(scene, media);
    kiv_set_output_source(0, kiv_scene_get_source(scene));
    kiv_source_release(media);
    kiv_scene_release(scene); // the output channel keeps it
    return true;
}

struct Half {
    EngineRun engine;
    double ffmpegCpu = 0;
    int seconds = 0;
    bool ffmpegOk = false;

    // Gives 0 when the run produced no output, which keeps the division defined and shows as 0.000
    // in the report.
    double enginePerSecond() const
    {
        return engine.outputSeconds > 0 ? engine.cpu / engine.outputSeconds : 0;
    }
    double ffmpegPerSecond() const { return seconds > 0 ? ffmpegCpu / seconds : 0; }
};

// The engine records on its cores while the command line, with the same
// encoder settings and reading at the clip's rate, encodes on the others, so
// that both meet the same load of the machine.
Half recordBeside(const std::string &clip, const std::string &folder,
                  const std::string &engineCores, const std::string &ffmpegCores, int secs)
{
    pinToCores(engineCores);
    const std::string kbps = std::to_string(kVideoKbps) + "k";
    // The cores in the name keep the files of the two halves apart, as in "cores-0,1-engine.mp4"
    // and "cores-2,3-engine.mp4".
    const std::string name = folder + "cores-" + engineCores;
    const auto commandLine = [&](const std::vector<std::string> &length) {
        // The child inherits the engine's cores from pinToCores, so taskset has to move it to its
        // own. taskset then becomes ffmpeg in the same process, so the pid from spawn is ffmpeg's.
        std::vector<std::string> args = {"taskset", "-c",  ffmpegCores, "ffmpeg", "-v",
                                         "error",   "-re", "-i",        clip};
        // The limit stands after -i and so applies to the output: one frame for the start
        // measurement, secs seconds for the real run.
        args.insert(args.end(), length.begin(), length.end());
        args.insert(args.end(), {"-c:v", "libx264", "-preset", kPreset, "-b:v", kbps, "-maxrate",
                                 kbps, "-bufsize", kbps, "-g", std::to_string(kKeyintSec * kFps),
                                 "-c:a", "aac", "-b:a", std::to_string(kAudioKbps) + "k", "-ar",
                                 "48000", "-y", name + "-ffmpeg.mp4"});
        return args;
    };
    // What the command line spends starting and ending, measured by a run of
    // one frame, is not encoding: the engine's own start is not counted either.
    double startCpu = 0;
    run(commandLine({"-frames:v", "1"}), &startCpu);
    // Does not wait, so the command line encodes while runOutputs records below. -y lets it
    // overwrite the file left by the one-frame run.
    const pid_t ffmpeg = spawn(commandLine({"-t", std::to_string(secs)}));
    Output *record = recording(name + "-engine.mp4");
    Half half;
    half.engine = runOutputs({record}, secs);
    half.seconds = secs;
    delete record;
    half.ffmpegOk = finish(ffmpeg, &half.ffmpegCpu);
    // With 12.4 s measured and 0.3 s for the start, 12.1 s remain. The lower bound keeps a very
    // short run from ending below zero.
    half.ffmpegCpu = std::max(0.0, half.ffmpegCpu - startCpu);
    return half;
}

std::string envText(const char *name, const char *fallback)
{
    const char *value = getenv(name);
    return value && *value ? value : fallback;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // At least 2, so that each half below lasts one second or more.
    const int secs = std::max(2, envInt("KIV_BENCH_SECONDS", 60));
    const std::string engineCores = envText("KIV_BENCH_CORES", "0,1");
    const std::string ffmpegCores = envText("KIV_BENCH_FFMPEG_CORES", "2,3");
    pinToCores(engineCores);
    // Removes the folder with all recordings when main returns, so everything read from them has
    // to be read before that.
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    const std::string clip = folder + "clip.mp4";
    const std::string length = std::to_string(secs);
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    if (!run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
              "testsrc2=size=" + size + ":rate=" + std::to_string(kFps), "-f", "lavfi", "-i",
              "sine=frequency=440:sample_rate=48000", "-t", length, "-c:v", "libx264",
              "-preset", "ultrafast", "-crf", "20", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac",
              "2", clip})) {
        fprintf(stderr, "could not write the clip\n");
        return 2;
    }

    if (!startEngine(clip)) {
        fprintf(stderr, "the engine did not start\n");
        return 2;
    }
    // Cores of a shared machine differ in speed: each side has each set of
    // cores for half of the time.
    const Half first = recordBeside(clip, folder, engineCores, ffmpegCores, secs / 2);
    // The rest, not secs / 2 again: 61 s split into 30 and 31, and the sum matches the secs that
    // the command line's CPU time is divided by below.
    const Half second = recordBeside(clip, folder, ffmpegCores, engineCores, secs - secs / 2);
    const double engineCpu = first.engine.cpu + second.engine.cpu;
    const double engineSeconds = first.engine.outputSeconds + second.engine.outputSeconds;
    // Total CPU over total output time, so a longer half weighs more than it would in a mean of
    // the two halves' figures.
    const double enginePerSecond = engineSeconds > 0 ? engineCpu / engineSeconds : 0;
    const double ffmpegPerSecond = (first.ffmpegCpu + second.ffmpegCpu) / secs;

    // The second half left the engine on the command line's cores.
    pinToCores(engineCores);
    // Record and stream at once, with one encoder object for both or one each.
    const auto recordAndStream = [&](bool shareEncoder, EngineRun &both, int &received) {
        kivtest::RtmpServer server;
        if (!kivtest::RtmpServer::available() || !server.start()) {
            fprintf(stderr, "nginx with the RTMP module is not available: no stream run\n");
            return;
        }
        const std::string name = shareEncoder ? "shared" : "own";
        Output *file = recording(folder + name + ".mp4");
        // The name is also the stream key, and the server's recording is looked up under it below,
        // as in "shared.flv".
        Output *stream = streaming(server.url().toStdString(), name, shareEncoder ? file : nullptr);
        both = runOutputs({file, stream}, secs);
        delete file;
        delete stream;
        // The outputs are gone and the server is stopped before its file is counted, so the count
        // does not run while the file is still being written.
        server.stop();
        received = videoPackets(server.recordDir().toStdString() + "/" + name + ".flv");
    };
    EngineRun shared, own;
    int sharedReceived = -1, ownReceived = -1;
    // Any value skips the stream runs, even "0" or an empty one.
    if (!getenv("KIV_BENCH_NO_STREAM")) {
        recordAndStream(true, shared, sharedReceived);
        recordAndStream(false, own, ownReceived);
    }
    kiv_shutdown();

    const auto ratioOf = [](double engine, double ffmpeg) {
        return ffmpeg > 0 ? engine / ffmpeg : 0;
    };
    // A recording half has a single output, hence index 0. A half whose outputs did not start
    // gives -1.
    const auto framesOf = [](const Half &half, int which) {
        const std::vector<int> &counts = which ? half.engine.dropped : half.engine.frames;
        return counts.empty() ? -1 : counts[0];
    };
    printf("720p%d x264 %s %d kb/s for %d s: the engine on cores %s, then %s, the command line "
           "on the others\n",
           kFps, kPreset, kVideoKbps, secs, engineCores.c_str(), ffmpegCores.c_str());
    printf("ffmpeg command line: %.3f CPU s per output s (halves %.3f, %.3f)%s\n",
           ffmpegPerSecond, first.ffmpegPerSecond(), second.ffmpegPerSecond(),
           first.ffmpegOk && second.ffmpegOk ? "" : " (failed)");
    printf("engine recording:    %.3f CPU s per output s (halves %.3f, %.3f), %d frames, "
           "%d dropped, %u lagged\n",
           enginePerSecond, first.enginePerSecond(), second.enginePerSecond(),
           framesOf(first, 0) + framesOf(second, 0), framesOf(first, 1) + framesOf(second, 1),
           first.engine.lagged + second.engine.lagged);
    printf("CPU ratio engine / ffmpeg: %.2fx (goal <= 1.10x; halves %.2fx, %.2fx)\n",
           ratioOf(enginePerSecond, ffmpegPerSecond),
           ratioOf(first.enginePerSecond(), first.ffmpegPerSecond()),
           ratioOf(second.enginePerSecond(), second.ffmpegPerSecond()));
    const auto printBoth = [](const char *encoders, const EngineRun &both, int received) {
        if (both.frames.empty())
            return;
        // Index 0 is the recording and 1 the stream, the order recordAndStream passes them in.
        // "yes" needs both conditions: 1800 stream frames with 1800 received and none dropped
        // pass, a received of -1 does not.
        printf("record + stream, %s: %.3f CPU s per output s, record %d frames %d dropped, "
               "stream %d frames %d dropped, %u lagged, %d received (every frame: %s)\n",
               encoders, both.outputSeconds > 0 ? both.cpu / both.outputSeconds : 0,
               both.frames[0], both.dropped[0], both.frames[1], both.dropped[1], both.lagged,
               received, received == both.frames[1] && both.dropped[1] == 0 ? "yes" : "no");
    };
    printBoth("one encoder shared", shared, sharedReceived);
    printBoth("an encoder each", own, ownReceived);
    return 0;
}
