/*
 * Keeps the counts behind a stream status display and turns them into results such as a rate, an
 * overload verdict or a delay text. Watch takes a reference on one output at a time and Forget
 * gives it back; reconnect signals of that output are passed to the bar as slot calls by name. The
 * tick methods rest on baselines, so StartCounting must run before EncoderOverloaded, and
 * RestartRate or an earlier TakeRate before a rate means anything.
 */
#include "StreamStatusCounter.h"

#include <QMetaObject>
#include <QObject>

#include <util/platform.h>

StreamStatusCounter::StreamStatusCounter(QObject *bar) : bar(bar) {}

StreamStatusCounter::~StreamStatusCounter()
{
    // No engine callback may reach a bar that is gone.
    Forget();
}

/* ---------------- the watched stream ---------------- */

void StreamStatusCounter::ConnectReconnects(bool connect)
{
    signal_handler_t *handler = kiv_output_get_signal_handler(liveOutput);
    // Asking for the state already in force does nothing, so a callback is not connected twice.
    if (!handler || connect == reconnectsConnected)
        return;
    if (connect) {
        signal_handler_connect(handler, "reconnect", OutputReconnect, this);
        signal_handler_connect(handler, "reconnect_success", OutputReconnectSuccess, this);
    } else {
        // Disconnecting takes the same function and data pointer that were used to connect.
        signal_handler_disconnect(handler, "reconnect", OutputReconnect, this);
        signal_handler_disconnect(handler, "reconnect_success", OutputReconnectSuccess, this);
    }
    reconnectsConnected = connect;
}

void StreamStatusCounter::Watch(kiv_output_t *output, bool withReconnects)
{
    // DelayStarting followed by StreamStarted on the same output skips this block: the single
    // reference stays and only the reconnect signals are added.
    if (output != liveOutput) {
        // The old output must be let go before the pointer is replaced, because Forget works on
        // liveOutput.
        Forget();
        liveOutput = output;
        if (liveOutput)
            kiv_output_addref(liveOutput);
    }
    if (withReconnects)
        ConnectReconnects(true);
}

void StreamStatusCounter::Forget()
{
    if (!liveOutput)
        return;
    // Comes before the release, since the signal handler is fetched from liveOutput.
    ConnectReconnects(false);
    kiv_output_release(liveOutput);
    liveOutput = nullptr;
}

void StreamStatusCounter::OutputReconnect(void *data, calldata_t *params)
{
    long long seconds = 0;
    calldata_get_data(params, "timeout_sec", &seconds, sizeof(seconds));
    // The slot is looked up by name and argument types at run time, so the 64-bit value is
    // narrowed to the int that Reconnect declares.
    QMetaObject::invokeMethod(static_cast<StreamStatusCounter *>(data)->bar, "Reconnect",
                              Q_ARG(int, int(seconds)));
}

void StreamStatusCounter::OutputReconnectSuccess(void *data, calldata_t *)
{
    QMetaObject::invokeMethod(static_cast<StreamStatusCounter *>(data)->bar, "ReconnectSuccess");
}

void StreamStatusCounter::DelayStarting(kiv_output_t *output, int sec)
{
    Watch(output, false);
    // delayTotal keeps the full length for the Running text while delayStartIn counts down to 0.
    delayStartIn = delayTotal = sec;
}

void StreamStatusCounter::DelayStopping(int sec)
{
    // delayStartIn is left alone, so a stop asked for during the start countdown leaves both
    // running.
    delayStopIn = delayTotal = sec;
}

void StreamStatusCounter::StreamStarted(kiv_output_t *output)
{
    Watch(output, true);
    retryCount = 0;
    RestartRate();
}

void StreamStatusCounter::StreamStopped()
{
    ClearReconnect();
    Forget();
}

/* ---------------- frames ---------------- */

void StreamStatusCounter::StartCounting()
{
    video_t *video = kiv_get_video();
    // The video counters run on across ticks and streams, so later readings are taken as
    // differences from these values.
    skippedAtStart = int(video_output_get_skipped_frames(video));
    framesAtStart = int(video_output_get_total_frames(video));
    streamSeconds = 0;
    recordSeconds = 0;
    skippedSeen = 0;
}

bool StreamStatusCounter::EncoderOverloaded()
{
    video_t *video = kiv_get_video();
    const int skipped = int(video_output_get_skipped_frames(video)) - skippedAtStart;
    const int frames = int(video_output_get_total_frames(video)) - framesAtStart;
    // No new frames gives an infinite share: new skipped frames alone count.
    const double percent = double(skipped) / double(frames) * 100.0;
    // With 10000 frames since the start, 12 skipped ones, all new, give 0.12 % and count as
    // overload; with 20000 frames they give 0.06 % and do not.
    const bool overloaded = skipped - skippedSeen > 10 && percent >= double(0.1f);
    // Updated whatever the verdict, so that the next call sees only newer skips.
    skippedSeen = skipped;
    return overloaded;
}

/* ---------------- upload rate ---------------- */

bool StreamStatusCounter::RateDue()
{
    // From 0 the second call is due; from the -1 set by ClearReconnect it is the third. It stays
    // due until TakeRate sets the count back.
    return speedTicks++ > 0;
}

double StreamStatusCounter::TakeRate(uint64_t bytes, uint64_t nowNs)
{
    const double seconds = double(nowNs - bytesBeforeTime) / 1000000000.0;
    // 250000 bytes in 2 seconds give 1000 kb/s. The subtractions are unsigned, so neither argument
    // may lie behind its stored reference.
    const double kbps = double(bytes - bytesBefore) * 8.0 / seconds / 1000.0;
    bytesBefore = bytes;
    bytesBeforeTime = nowNs;
    speedTicks = 0;
    return kbps;
}

void StreamStatusCounter::RestartRate()
{
    bytesBefore = 0;
    // TakeRate must be given times of this same clock.
    bytesBeforeTime = os_gettime_ns();
}

/* ---------------- delay and reconnects ---------------- */

bool StreamStatusCounter::CountDownDelay()
{
    if (delayStopIn > 0) {
        // Both countdowns lose a second in the same tick: stop 3 and start 5 become 2 and 4.
        --delayStopIn;
        if (delayStartIn > 0)
            --delayStartIn;
        return true;
    }
    if (delayStartIn > 0) {
        --delayStartIn;
        return true;
    }
    return false;
}

StreamStatusCounter::DelayPhase StreamStatusCounter::Phase() const
{
    // A zero total outranks the countdowns, so ClearReconnect ends the delay text without
    // resetting them.
    if (delayTotal == 0)
        return DelayPhase::None;
    if (delayStartIn > 0 && delayStopIn > 0)
        return DelayPhase::StartingAndStoppingIn;
    if (delayStartIn > 0)
        return DelayPhase::StartingIn;
    if (delayStopIn > 0)
        return DelayPhase::StoppingIn;
    return DelayPhase::Running;
}

QString StreamStatusCounter::DelayText(const DelayWording &wording) const
{
    switch (Phase()) {
    case DelayPhase::None:
        break;
    case DelayPhase::StartingIn:
        return wording.startingIn.arg(delayStartIn);
    case DelayPhase::StoppingIn:
        return wording.stoppingIn.arg(delayStopIn);
    case DelayPhase::StartingAndStoppingIn:
        // The overload that fills two places at once takes strings, hence the conversions.
        return wording.startingAndStoppingIn.arg(QString::number(delayStopIn),
                                                 QString::number(delayStartIn));
    case DelayPhase::Running:
        return wording.running.arg(delayTotal);
    }
    return QString();
}

void StreamStatusCounter::ResetDelays()
{
    reconnectCountdown = 0;
    delayTotal = 0;
    delayStartIn = 0;
    delayStopIn = 0;
}

void StreamStatusCounter::Reconnecting(int seconds)
{
    reconnectCountdown = seconds;
    // Without a watched stream only the countdown is set; no retry is counted.
    if (liveOutput) {
        delayTotal = int(kiv_output_get_active_delay(liveOutput));
        ++retryCount;
    }
}

void StreamStatusCounter::ClearReconnect()
{
    retryCount = 0;
    reconnectCountdown = 0;
    speedTicks = -1;
    RestartRate();
    delayTotal = 0;
}
