// The bandwidth stage: streams test data to each candidate server, measures
// what the connection carries and picks the server and the video bitrate.
#include "AutoConfigTestPage.h"

#include "AutoConfig.h"
#include "KIVApp.h"
#include "KIVBasic.h"
#include "TestMode.h"
#include "BasicOutputHandler.h"
#include "kiv-holders.hpp"

#include <kiv.h>
#include <util/platform.h>

#include <chrono>
#include <cstring>

namespace {

using namespace std::chrono_literals;

// The engine gives up connecting after 15 s; a wait longer than that means
// the output will not report at all.
constexpr auto kConnectWait = 20s;
// Time after connecting that is left out of the measurement, so that the start of the stream does
// not distort it.
constexpr auto kSettleTime = 2500ms;
constexpr auto kMeasureTime = 10s;
constexpr auto kStopWait = 10s;

using Output = KIVOutputOwner;
using Encoder = KIVEncoderOwner;

// What the output's signal callbacks reach: the page and the worker's flags.
struct BandwidthSignalData {
    AutoConfigTestPage *page;
    // Guards both flags below, which are locals of the worker and are written by the callbacks.
    std::mutex *mutex;
    std::condition_variable *condition;
    bool *connected;
    bool *stopped;
};

} // namespace

void AutoConfigTestPage::OnBandwidthOutputStart(void *data, calldata *)
{
    auto *d = static_cast<BandwidthSignalData *>(data);
    std::lock_guard<std::mutex> lock(*d->mutex);
    *d->connected = true;
    *d->stopped = false;
    d->condition->notify_one();
}

// A stop without a start before it means the connection failed: the worker wakes, finds connected
// false and goes on to the next server.
void AutoConfigTestPage::OnBandwidthOutputStop(void *data, calldata *)
{
    auto *d = static_cast<BandwidthSignalData *>(data);
    std::lock_guard<std::mutex> lock(*d->mutex);
    *d->connected = false;
    *d->stopped = true;
    d->condition->notify_one();
}

// The service name is put into the settings and reported as modified so that the "server" property
// lists that service's servers. Those that pass the wizard's region rules are added in list order.
void AutoConfigTestPage::GetServers(std::vector<ServerInfo> &servers)
{
    AutoConfig *wiz = Wizard();
    KIVData settings = kiv_data_create();
    kiv_data_set_string(settings, "service", wiz->serviceListName.c_str());
    KIVPropertiesOwner props(
        kiv_get_service_properties("rtmp_common"));
    kiv_property_modified(kiv_properties_get(props.get(), "service"), settings);

    kiv_property_t *list = kiv_properties_get(props.get(), "server");
    const size_t count = kiv_property_list_item_count(list);
    for (size_t i = 0; i < count; ++i) {
        const char *name = kiv_property_list_item_name(list, i);
        if (wiz->CanTestServer(name))
            servers.push_back({name, kiv_property_list_item_string(list, i)});
    }
}

// Takes each server through connecting, settling, measuring and stopping, all with one output and
// one pair of encoders. A server that fails is passed over; one that will not stop ends the loop,
// but earlier measurements still count. The cancel exits post neither a failure nor a next stage.
void AutoConfigTestPage::TestBandwidthThread()
{
    AutoConfig *wiz = Wizard();
    TestMode testMode;
    // A tiny picture is enough, since the test is about the amount of data sent and not what it
    // shows. It has to be set up before the encoders are given kiv_get_video() below.
    testMode.ResetVideo(128, 128, 60, 1);

    PostProgress(0);
    PostMessage(QString());

    KIVData serviceSettings = kiv_data_create();
    KIVData videoSettings = kiv_data_create();
    KIVData audioSettings = kiv_data_create();
    KIVData outputSettings = kiv_data_create();

    // The key is changed in a copy; the wizard keeps the one the user entered.
    const std::string key =
        autoconfig::BandwidthTestKey(wiz->streamKey, wiz->serviceKind, wiz->serviceListName);
    kiv_data_set_string(serviceSettings, "service", wiz->serviceListName.c_str());
    kiv_data_set_string(serviceSettings, "key", key.c_str());
    kiv_data_set_int(videoSettings, "bitrate", wiz->testStartBitrate);
    // A constant bitrate keeps the data flowing at the test rate; otherwise the bytes sent would
    // depend on the picture instead of the connection.
    kiv_data_set_string(videoSettings, "rate_control", "CBR");
    kiv_data_set_string(videoSettings, "preset", "veryfast");
    kiv_data_set_int(videoSettings, "keyint_sec", 2);
    kiv_data_set_int(audioSettings, "bitrate", 32);
    const char *bindIp = wiz->MainWindow()
                             ? config_get_string(wiz->MainWindow()->Config(), "Output", "BindIP")
                             : nullptr;
    kiv_data_set_string(outputSettings, "bind_ip", bindIp ? bindIp : "default");

    std::vector<ServerInfo> servers;
    if (wiz->usesCustomServer)
        servers.push_back({wiz->serverAddress, wiz->serverAddress});
    else
        GetServers(servers);
    autoconfig::CutServerList(servers, wiz->serviceKind, wiz->serviceListName,
                              wiz->twitchFirstServerAuto);

    Encoder videoEncoder(kiv_video_encoder_create("kiv_x264", "test_x264", nullptr, nullptr));
    Encoder audioEncoder(kiv_audio_encoder_create("ffmpeg_aac", "test_aac", nullptr, 0, nullptr));
    KIVService service = kiv_service_create(wiz->usesCustomServer ? "rtmp_custom" : "rtmp_common",
                                            "test_service", nullptr, nullptr);
    kiv_service_update(service, serviceSettings);
    // Comes before the encoder updates below, so the encoders receive the settings as the service
    // has adjusted them.
    kiv_service_apply_encoder_settings(service, videoSettings, audioSettings);

    const char *outputType = kiv_service_get_output_type(service);
    Output output(kiv_output_create(outputType ? outputType : "rtmp_output", "test_stream",
                                    nullptr, nullptr));
    kiv_output_update(output.get(), outputSettings);

    const char *audioCodec = kiv_output_get_supported_audio_codecs(output.get());
    // An output that wants another codec gets a matching encoder, swapped in before the audio
    // settings are applied and the encoder is attached.
    if (audioCodec && std::strcmp(audioCodec, "aac") != 0) {
        const char *id = outputseam::FindAudioEncoderFromCodec(audioCodec);
        audioEncoder.reset(id ? kiv_audio_encoder_create(id, "test_audio", nullptr, 0, nullptr)
                              : nullptr);
    }

    kiv_encoder_update(videoEncoder.get(), videoSettings);
    kiv_encoder_update(audioEncoder.get(), audioSettings);
    kiv_encoder_set_video(videoEncoder.get(), kiv_get_video());
    kiv_encoder_set_audio(audioEncoder.get(), kiv_get_audio());
    kiv_output_set_video_encoder(output.get(), videoEncoder.get());
    kiv_output_set_audio_encoder(output.get(), audioEncoder.get(), 0);
    kiv_output_set_service(output.get(), service);

    bool connected = false, stopped = false;
    BandwidthSignalData signalData{this, &testMutex, &testCondition, &connected, &stopped};
    signal_handler_t *handler = kiv_output_get_signal_handler(output.get());
    // Declared after the flags and disconnected before the output goes, so no
    // callback can reach this worker's flags once it ends.
    KIVSignal startSignal(handler, "start", OnBandwidthOutputStart, &signalData);
    KIVSignal stopSignal(handler, "stop", OnBandwidthOutputStop, &signalData);
    auto disconnectAndRelease = [&] {
        startSignal.Disconnect();
        stopSignal.Disconnect();
        output.reset();
    };

    // Stays false when the list is empty or no server gave a figure, which leads to the failure
    // message instead of a choice among unmeasured servers.
    bool measured = false;
    const size_t count = servers.size();
    for (size_t i = 0; i < count; ++i) {
        ServerInfo &server = servers[i];
        {
            // Cleared before the start, so a stop left over from the previous server is not taken
            // for this one's.
            std::lock_guard<std::mutex> lock(testMutex);
            connected = stopped = false;
        }
        // With four servers the bar shows 25, 50, 75 and 100, each as its server's turn begins.
        PostProgress(int((i + 1) * 100 / count));
        PostMessage(LookupQText("Basic.AutoConfig.TestPage.TestingBandwidth.Connecting")
                        .arg(QString::fromStdString(server.name)));

        kiv_data_set_string(serviceSettings, "server", server.address.c_str());
        kiv_service_update(service, serviceSettings);
        if (!kiv_output_start(output.get()))
            continue;

        // Taken only after the start call. A signal that arrived in between is not lost, because
        // the waits below check the flags before they sleep.
        std::unique_lock<std::mutex> lock(testMutex);
        auto cancelExit = [&] {
            // The stop callback takes the same mutex, so it is released before the output is made
            // to stop.
            lock.unlock();
            kiv_output_force_stop(output.get());
            disconnectAndRelease();
        };
        if (cancelRequested)
            return cancelExit();
        if (!testCondition.wait_for(lock, kConnectWait,
                                    [&] { return connected || stopped || cancelRequested; })) {
            // No word from the output in time: that server failed.
            lock.unlock();
            kiv_output_force_stop(output.get());
            lock.lock();
            // If the stop arrives, connected is false and the loop moves on below; if it does not,
            // the output cannot be used for another server.
            if (!testCondition.wait_for(lock, kStopWait, [&] { return stopped || cancelRequested; }))
                break;
        }
        if (cancelRequested)
            return cancelExit();
        if (!connected)
            continue;

        PostMessage(LookupQText("Basic.AutoConfig.TestPage.TestingBandwidth.Server")
                        .arg(QString::fromStdString(server.name)));

        // The return value is ignored: running out of time is the normal case, and the flags tell
        // whether something went wrong.
        testCondition.wait_for(lock, kSettleTime, [&] { return stopped || cancelRequested; });
        if (cancelRequested)
            return cancelExit();
        if (stopped)
            continue;

        // The total includes what was sent while settling, so only the difference counts: from
        // 2,500,000 to 10,000,000 bytes in 10 s is 7,500,000 bytes, or 6000 kbit/s.
        const uint64_t startBytes = kiv_output_get_total_bytes(output.get());
        const uint64_t startTime = os_gettime_ns();

        testCondition.wait_for(lock, kMeasureTime, [&] { return stopped || cancelRequested; });
        if (cancelRequested)
            return cancelExit();
        if (stopped)
            continue;

        // A normal stop would first send the pictures still queued for the
        // encoder, which a slow link takes long to carry: the measurement is
        // over, so drop them.
        kiv_output_force_stop(output.get());
        const bool stopSeen =
            testCondition.wait_for(lock, kStopWait, [&] { return stopped || cancelRequested; });
        if (cancelRequested)
            return cancelExit();

        // Time and bytes are both read after the stop wait, so they cover the same span even when
        // stopping takes a while.
        const uint64_t endTime = os_gettime_ns();
        const uint64_t endBytes = kiv_output_get_total_bytes(output.get());
        if (!stopSeen) {
            // An output that does not stop when asked gives no measurement.
            lock.unlock();
            kiv_output_force_stop(output.get());
            break;
        }
        // The cast holds for differences below 2^31 bytes. At 10000 kbit/s even 20 s of sending is
        // only about 25 MB.
        const int kbps = autoconfig::MeasuredKbps(int32_t(endBytes - startBytes), endTime - startTime);
        server.bitrate = autoconfig::UsableBitrate(
            kbps, kiv_output_get_frames_dropped(output.get()) != 0, wiz->testStartBitrate);
        server.connectMs = kiv_output_get_connect_time_ms(output.get());
        measured = true;
    }

    if (!measured) {
        PostFailure(LookupQText("Basic.AutoConfig.TestPage.TestingBandwidth.ConnectFailed"));
    } else {
        const ServerInfo &best = servers[autoconfig::ChooseServer(servers)];
        wiz->serverAddress = best.address;
        wiz->serverDisplayName = best.name;
        // The encoder stages use this as the bitrate a size and rate must fit into.
        wiz->resultBitrate = best.bitrate;
        PostNextStage();
    }
    disconnectAndRelease();
}
