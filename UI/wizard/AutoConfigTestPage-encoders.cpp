// The stream- and recording-encoder stages: the software encoder encodes the
// test picture at the candidate sizes and rates into a null output, and the
// first candidates that keep up win; with a hardware encoder the choice comes
// from the same list by arithmetic.
#include "AutoConfigTestPage.h"

#include "AutoConfig.h"
#include "KIVApp.h"
#include "TestMode.h"
#include "kiv-holders.hpp"

#include <kiv.h>
#include <util/platform.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

constexpr auto kEncodeTime = 5s;
constexpr auto kEncoderStopWait = 10s;
// In 5 s a 60 fps test has 300 frames, so about 3 % may be skipped; at 30 fps it is about 7 %.
constexpr uint32_t kMaxSkippedFrames = 10;
// The search ends after this many; more than one is kept so that PreferFrameRate has entries to
// weigh against each other.
constexpr size_t kWantedResults = 3;

} // namespace

// The engine objects of one software test and the flag its output's
// "deactivate" signal sets.
struct SoftwareTest {
    std::mutex *mutex;
    std::condition_variable *condition;
    // Guarded by the mutex above; cleared before each start and set by the callback.
    bool deactivated = false;
    KIVEncoderOwner videoEncoder;
    KIVEncoderOwner audioEncoder;
    KIVOutputOwner output;
    KIVData videoSettings;
    // Points to a local of TestSoftwareEncoding, so it is valid only while that method runs.
    TestMode *testMode = nullptr;
    // Counts every candidate reached, including those passed over, so the progress ends at 100.
    size_t counter = 0;
    size_t count = 0;
};

void AutoConfigTestPage::OnSoftwareOutputDeactivate(void *data, calldata *)
{
    auto *test = static_cast<SoftwareTest *>(data);
    std::lock_guard<std::mutex> lock(*test->mutex);
    test->deactivated = true;
    test->condition->notify_one();
}

// Sets up one pair of encoders and one output, then lets TestResolution run the candidates in
// order. On success it stores the chosen size, rate and bitrate in the wizard. False means that
// the run was cancelled or a failure has been posted, so callers must not post the next stage.
bool AutoConfigTestPage::TestSoftwareEncoding()
{
    AutoConfig *wiz = Wizard();
    TestMode testMode;
    PostMessage(QString());

    SoftwareTest test;
    test.mutex = &testMutex;
    test.condition = &testCondition;
    test.testMode = &testMode;
    test.videoSettings = kiv_data_create();
    // Recording is tested at a fixed quality, as no connection limits it; streaming is tested at
    // the bitrate found earlier.
    if (wiz->runPriority == AutoConfig::RecordingFirst) {
        kiv_data_set_int(test.videoSettings, "crf", 20);
        kiv_data_set_string(test.videoSettings, "rate_control", "CRF");
        kiv_data_set_string(test.videoSettings, "profile", "high");
    } else {
        kiv_data_set_int(test.videoSettings, "keyint_sec", 2);
        kiv_data_set_int(test.videoSettings, "bitrate", wiz->resultBitrate);
        kiv_data_set_string(test.videoSettings, "rate_control", "CBR");
        kiv_data_set_string(test.videoSettings, "profile", "main");
    }
    kiv_data_set_string(test.videoSettings, "preset", "veryfast");
    KIVData audioSettings = kiv_data_create();
    kiv_data_set_int(audioSettings, "bitrate", 32);

    test.videoEncoder.reset(kiv_video_encoder_create("kiv_x264", "test_x264", nullptr, nullptr));
    test.audioEncoder.reset(kiv_audio_encoder_create("ffmpeg_aac", "test_aac", nullptr, 0, nullptr));
    // The null output takes the encoded data without a network or file, so neither slows the test.
    test.output.reset(kiv_output_create("null_output", "null", nullptr, nullptr));
    kiv_encoder_update(test.videoEncoder.get(), test.videoSettings);
    kiv_encoder_update(test.audioEncoder.get(), audioSettings);
    kiv_output_set_video_encoder(test.output.get(), test.videoEncoder.get());
    kiv_output_set_audio_encoder(test.output.get(), test.audioEncoder.get(), 0);
    KIVSignal deactivateSignal(kiv_output_get_signal_handler(test.output.get()), "deactivate",
                               OnSoftwareOutputDeactivate, &test);
    auto release = [&] {
        // The callback holds a pointer to the local test object, so it is disconnected before the
        // output and that object go away.
        deactivateSignal.Disconnect();
        test.output.reset();
    };

    const autoconfig::Size base = autoconfig::TestBaseSize(wiz->canvasWidth, wiz->canvasHeight);
    const long long limit =
        autoconfig::SoftwarePixelLimit(os_get_physical_cores(), os_get_logical_cores());
    const std::vector<autoconfig::Candidate> candidates =
        autoconfig::Candidates(wiz->fixedFpsNum, wiz->fixedFpsDen);
    test.count = candidates.size();

    std::vector<autoconfig::ResolutionResult> results;
    for (const autoconfig::Candidate &candidate : candidates) {
        if (!TestResolution(results, candidate, base, limit, test)) {
            release();
            return false;
        }
    }
    release();

    autoconfig::PreferFrameRate(results, wiz->favourFrameRate, wiz->fixedFpsNum);
    // There is always a first entry: the last candidate is forced, and TestResolution adds it even
    // when frames were skipped, unless three results are already there.
    const autoconfig::ResolutionResult &chosen = results.front();
    wiz->outputWidth = chosen.cx;
    wiz->outputHeight = chosen.cy;
    wiz->resultFpsNum = chosen.fpsNum;
    wiz->resultFpsDen = chosen.fpsDen;

    int estimate = autoconfig::BitrateEstimate(chosen.cx, chosen.cy, chosen.fpsNum, chosen.fpsDen);
    // Other encoders are allowed 14 % more: an estimate of 4000 becomes 4560.
    if (wiz->streamEncoderChoice != AutoConfig::X264)
        estimate = estimate * 114 / 100;
    // The bitrate is only ever lowered here: with an estimate of 4000, 10000 becomes 4000 while
    // 3000 stays.
    if (wiz->resultBitrate > estimate)
        wiz->resultBitrate = estimate;
    // Outlives this stage: the stream stage then settles on X264, and the recording stage does not
    // run the test again.
    softwareTestPassed = true;
    return true;
}

// Encodes one candidate for a few seconds and keeps it if few frames were skipped. True means
// carry on with the next candidate, also when this one was passed over; false ends the whole test.
bool AutoConfigTestPage::TestResolution(std::vector<autoconfig::ResolutionResult> &results,
                                        const autoconfig::Candidate &candidate,
                                        autoconfig::Size base, long long pixelLimit,
                                        SoftwareTest &test)
{
    AutoConfig *wiz = Wizard();
    ++test.counter;
    PostProgress(int(test.counter * 100 / test.count));
    if (results.size() >= kWantedResults)
        return true;

    // A zero in the candidate stands for the wizard's fixed rate.
    int fpsNum = candidate.fpsNum ? candidate.fpsNum : wiz->fixedFpsNum;
    int fpsDen = candidate.fpsDen ? candidate.fpsDen : wiz->fixedFpsDen;
    const long double fps = (long double)fpsNum / fpsDen;
    const autoconfig::Size size = autoconfig::CandidateSize(base, candidate.divisor);

    // Candidates that cannot fit are ruled out by arithmetic, which saves the encoding time; a
    // forced one skips both checks.
    if (!candidate.forced) {
        // The rate is cut to a whole number here: 30000/1001 counts as 29.
        if (wiz->runPriority != AutoConfig::RecordingFirst &&
            wiz->resultBitrate < autoconfig::NeededBitrate(size, int(fps)))
            return true;
        // The limit is in pixels per second: 1920 × 1080 at 60 fps is 124,416,000, at 30 fps half
        // of that.
        if ((long double)size.cx * size.cy * fps > pixelLimit)
            return true;
    }

    // The reset must come first: the encoders and the output are then attached to the video as it
    // is for this size and rate.
    test.testMode->ResetVideo(uint32_t(size.cx), uint32_t(size.cy), uint32_t(fpsNum), uint32_t(fpsDen));
    kiv_encoder_set_video(test.videoEncoder.get(), kiv_get_video());
    kiv_encoder_set_audio(test.audioEncoder.get(), kiv_get_audio());
    kiv_encoder_update(test.videoEncoder.get(), test.videoSettings);
    kiv_output_set_media(test.output.get(), kiv_get_video(), kiv_get_audio());

    PostMessage(LookupQText("Basic.AutoConfig.TestPage.TestingRes.Resolution")
                    .arg(size.cx)
                    .arg(size.cy)
                    .arg(autoconfig::FpsText(fpsNum, fpsDen)));

    std::unique_lock<std::mutex> lock(testMutex);
    if (cancelRequested)
        return false;
    test.deactivated = false;
    if (!kiv_output_start(test.output.get())) {
        PostFailure(LookupQText("Basic.AutoConfig.TestPage.TestingRes.Fail"));
        return false;
    }
    // Normally this runs for its full time; only a cancel or an output that ends by itself cuts it
    // short.
    testCondition.wait_for(lock, kEncodeTime, [&] { return cancelRequested || test.deactivated; });
    // A cancelled run drops what the encoder still holds instead of draining it.
    if (cancelRequested)
        kiv_output_force_stop(test.output.get());
    else
        kiv_output_stop(test.output.get());
    // Cancelling does not cut this wait short, so the output is not released while it is still
    // winding down.
    if (!testCondition.wait_for(lock, kEncoderStopWait, [&] { return test.deactivated; })) {
        // An encoder that does not stop when asked is a failed test, not a pass.
        lock.unlock();
        kiv_output_force_stop(test.output.get());
        PostFailure(LookupQText("Basic.AutoConfig.TestPage.TestingRes.Fail"));
        return false;
    }

    const uint32_t skipped = video_output_get_skipped_frames(kiv_get_video());
    if (skipped <= kMaxSkippedFrames || candidate.forced)
        results.push_back({size.cx, size.cy, fpsNum, fpsDen});
    // A cancel may come after a result was added; false still stops the run, so that result is not
    // used.
    return !cancelRequested;
}

// Applies the same order and limits as TestResolution but encodes nothing: a candidate that passes
// the arithmetic is taken.
void AutoConfigTestPage::ConsiderResolution(std::vector<autoconfig::ResolutionResult> &results,
                                            const autoconfig::Candidate &candidate,
                                            autoconfig::Size base, long long pixelLimit)
{
    AutoConfig *wiz = Wizard();
    if (results.size() >= kWantedResults)
        return;
    const int fpsNum = candidate.fpsNum ? candidate.fpsNum : wiz->fixedFpsNum;
    const int fpsDen = candidate.fpsDen ? candidate.fpsDen : wiz->fixedFpsDen;
    const long double fps = (long double)fpsNum / fpsDen;
    const autoconfig::Size size = autoconfig::CandidateSize(base, candidate.divisor);

    if (!candidate.forced && (long double)size.cx * size.cy * fps > pixelLimit)
        return;
    int minimum = autoconfig::NeededBitrate(size, int(fps));
    // Encoders other than Nvenc are held to 14 % more. If a size needs 3000, they need 3420, so a
    // bitrate of 3200 is enough for Nvenc alone.
    if (wiz->streamEncoderChoice != AutoConfig::Nvenc)
        minimum = minimum * 114 / 100;
    if (!candidate.forced && wiz->runPriority != AutoConfig::RecordingFirst &&
        wiz->resultBitrate < minimum)
        return;
    results.push_back({size.cx, size.cy, fpsNum, fpsDen});
}

// Chooses size and rate for a hardware encoder by calculation and leaves resultBitrate as it is.
// The forced last candidate ensures that there is a first result to take.
void AutoConfigTestPage::FindIdealHardwareResolution()
{
    AutoConfig *wiz = Wizard();
    const autoconfig::Size base = autoconfig::TestBaseSize(wiz->canvasWidth, wiz->canvasHeight);
    const long long limit = autoconfig::HardwarePixelLimit(os_get_physical_cores());
    std::vector<autoconfig::ResolutionResult> results;
    for (const autoconfig::Candidate &candidate :
         autoconfig::Candidates(wiz->fixedFpsNum, wiz->fixedFpsDen))
        ConsiderResolution(results, candidate, base, limit);

    autoconfig::PreferFrameRate(results, wiz->favourFrameRate, wiz->fixedFpsNum);
    const autoconfig::ResolutionResult &chosen = results.front();
    wiz->outputWidth = chosen.cx;
    wiz->outputHeight = chosen.cy;
    wiz->resultFpsNum = chosen.fpsNum;
    wiz->resultFpsDen = chosen.fpsDen;
}

// Runs the software test unless it has already passed or a hardware encoder is both favoured and
// present.
void AutoConfigTestPage::TestStreamEncoderThread()
{
    AutoConfig *wiz = Wizard();
    if (softwareTestPassed) {
        wiz->streamEncoderChoice = AutoConfig::X264;
    } else {
        if (!wiz->favourHardware || !wiz->hasHardwareEncoder) {
            // The failure has been posted or the run was cancelled, so the wizard must not move
            // on.
            if (!TestSoftwareEncoding())
                return;
        }
        // A software test that returned true has set this flag, so the other branch is reached
        // only with a hardware encoder present; that is why Amd can be the last choice without a
        // check.
        if (softwareTestPassed)
            wiz->streamEncoderChoice = AutoConfig::X264;
        else
            wiz->streamEncoderChoice = wiz->hasNvenc ? AutoConfig::Nvenc
                                       : wiz->hasQsv ? AutoConfig::Qsv
                                                     : AutoConfig::Amd;
    }
    if (wiz->favourHardware && !softwareTestPassed && wiz->hasHardwareEncoder)
        FindIdealHardwareResolution();
    PostNextStage();
}

// Picks the recording encoder after the stream stage. Software is tested only when there is no
// hardware encoder and no earlier test has passed.
void AutoConfigTestPage::TestRecordingEncoderThread()
{
    AutoConfig *wiz = Wizard();
    if (!wiz->hasHardwareEncoder && !softwareTestPassed) {
        if (!TestSoftwareEncoding())
            return;
    }
    // When streaming comes first, the size and rate are left as they were.
    if (wiz->runPriority == AutoConfig::RecordingFirst && wiz->hasHardwareEncoder)
        FindIdealHardwareResolution();

    wiz->recQualityChoice = AutoConfig::Small;
    if (wiz->hasHardwareEncoder)
        wiz->recEncoderChoice = wiz->hasNvenc ? AutoConfig::Nvenc
                                : wiz->hasQsv ? AutoConfig::Qsv
                                              : AutoConfig::Amd;
    else
        wiz->recEncoderChoice = AutoConfig::X264;

    // When streaming comes first, only Nvenc is kept as a separate recording encoder; otherwise
    // the recording shares the stream's encoder and quality, replacing the choices made just
    // above.
    if (wiz->runPriority != AutoConfig::RecordingFirst && wiz->recEncoderChoice != AutoConfig::Nvenc) {
        wiz->recEncoderChoice = AutoConfig::SameAsStream;
        wiz->recQualityChoice = AutoConfig::Stream;
    }
    PostNextStage();
}
