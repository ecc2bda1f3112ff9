#pragma once

#include <QString>

#include <cstdint>

#include <kiv.h>

class QObject;

// The counting that the live status strip and the base status bar share: the
// watched stream and recording outputs, the seconds of each, reconnects, the
// stream-delay countdown, the encoder-overload test and the upload rate. The
// bars only decide how each result is shown.
class StreamStatusCounter {
public:
    // Which delay text applies.
    enum class DelayPhase { None, StartingIn, StoppingIn, StartingAndStoppingIn, Running };

    // The bar receives the stream's reconnects by slot name, "Reconnect"
    // (int seconds) and "ReconnectSuccess", queued onto its thread.
    explicit StreamStatusCounter(QObject *bar);
    ~StreamStatusCounter();

    StreamStatusCounter(const StreamStatusCounter &) = delete;
    StreamStatusCounter &operator=(const StreamStatusCounter &) = delete;

    // Watches a stream output: keeps it alive and routes its reconnect
    // signals to the bar until Forget (or the counter goes).
    void Watch(kiv_output_t *output, bool withReconnects);
    void Forget();
    kiv_output_t *Stream() const { return liveOutput; }

    // A delayed stream counts down to its start; the output is watched
    // without its reconnects until it really starts.
    void DelayStarting(kiv_output_t *output, int sec);
    void DelayStopping(int sec);
    // The stream started (reconnects routed to the bar) or stopped.
    void StreamStarted(kiv_output_t *output);
    void StreamStopped();

    // The tick starts: frame baselines from the engine's video, counts at 0.
    void StartCounting();
    // The encoder skipped more than 10 frames since the last tick and at
    // least 0.1 % of all frames since the tick started.
    bool EncoderOverloaded();

    // Every second tick is a rate tick (the first after a reset is not).
    bool RateDue();
    // kb/s over the engine clock since the last rate, then the new reference.
    double TakeRate(uint64_t bytes, uint64_t nowNs);
    void RestartRate();

    // One second of the delay countdown; true when the delay text changes.
    bool CountDownDelay();
    DelayPhase Phase() const;
    // The delay text of the current phase, from the bar's own wording of
    // each phase (seconds to start, to stop, both (stop first), the delay).
    struct DelayWording {
        QString startingIn, stoppingIn, startingAndStoppingIn, running;
    };
    QString DelayText(const DelayWording &wording) const;
    void ResetDelays();

    // A reconnect in `seconds`; the stream's delay is read again.
    void Reconnecting(int seconds);
    void ClearReconnect();

    kiv_output_t *recordingOutput = nullptr;
    int retryCount = 0;
    int streamSeconds = 0;
    int recordSeconds = 0;
    int reconnectCountdown = 0;
    int delayTotal = 0;
    int delayStartIn = 0;
    int delayStopIn = 0;
    uint64_t bytesBefore = 0;

private:
    static void OutputReconnect(void *data, calldata_t *params);
    static void OutputReconnectSuccess(void *data, calldata_t *params);
    void ConnectReconnects(bool connect);

    QObject *bar;
    kiv_output_t *liveOutput = nullptr;
    bool reconnectsConnected = false;
    int skippedAtStart = 0;
    int framesAtStart = 0;
    int skippedSeen = 0;
    int speedTicks = 0;
    uint64_t bytesBeforeTime = 0;
};
