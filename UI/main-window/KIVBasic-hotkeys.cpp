// The main window's own hotkeys: registration with the engine, bindings
// loaded from the profile's "Hotkeys" section, and the routing of every
// fired hotkey to the main thread.
#include "KIVBasic.h"

#include <QPushButton>

#include "KIVApp.h"
#include "ui_KIVBasic.h"

namespace {

// The "bindings" array stored under one hotkey name, or none.
KIVDataArray StoredBindings(config_t *profile, const char *name)
{
    // A missing profile, an absent entry and an empty one all give an empty array, which callers
    // pass on like any other.
    const char *text = profile ? config_get_string(profile, "Hotkeys", name) : nullptr;
    if (!text || !*text)
        return KIVDataArray();
    KIVData stored = kiv_data_create_from_json(text);
    if (!stored)
        return KIVDataArray();
    return KIVDataArray(kiv_data_get_array(stored, "bindings"));
}

// Valid only for the pointer given at registration, which is the window itself.
KIVBasic *Window(void *data)
{
    return static_cast<KIVBasic *>(data);
}

// A pair half's action: runs it on a press when its condition holds and
// reports whether it acted.
template<typename Condition, typename Action>
bool PairHalf(bool pressed, Condition condition, const char *logLine, Action action)
{
    // Releases are turned away before the condition is looked at. In the pairs below the two
    // conditions exclude each other, so at most one half can act in a given state.
    if (!pressed || !condition())
        return false;
    blog(LOG_INFO, "%s", logLine);
    action();
    return true;
}

} // namespace

// Hands the engine its translated key names and takes over the delivery of hotkeys. From then on a
// fired hotkey goes to HotkeyTriggered, from there to ProcessHotkey on the window's thread, and
// only then to the callback registered in CreateHotkeys.
void KIVBasic::InitHotkeys()
{
    profile_start("KIVBasic::InitHotkeys");

    // Zeroed, so the key names not set below stay null.
    kiv_hotkeys_translations texts = {};
    texts.insert = LookupText("Hotkeys.Insert");
    texts.del = LookupText("Hotkeys.Delete");
    texts.home = LookupText("Hotkeys.Home");
    texts.end = LookupText("Hotkeys.End");
    texts.page_up = LookupText("Hotkeys.PageUp");
    texts.page_down = LookupText("Hotkeys.PageDown");
    texts.num_lock = LookupText("Hotkeys.NumLock");
    texts.scroll_lock = LookupText("Hotkeys.ScrollLock");
    texts.caps_lock = LookupText("Hotkeys.CapsLock");
    texts.backspace = LookupText("Hotkeys.Backspace");
    texts.tab = LookupText("Hotkeys.Tab");
    texts.print = LookupText("Hotkeys.Print");
    texts.pause = LookupText("Hotkeys.Pause");
    texts.left = LookupText("Hotkeys.Left");
    texts.right = LookupText("Hotkeys.Right");
    texts.up = LookupText("Hotkeys.Up");
    texts.down = LookupText("Hotkeys.Down");
    // The engine names the shift, alt and control keys itself.
    texts.meta = LookupText("Hotkeys.Super");
    texts.menu = LookupText("Hotkeys.Menu");
    texts.space = LookupText("Hotkeys.Space");
    texts.numpad_num = LookupText("Hotkeys.NumpadNum");
    texts.numpad_divide = LookupText("Hotkeys.NumpadDivide");
    texts.numpad_multiply = LookupText("Hotkeys.NumpadMultiply");
    texts.numpad_minus = LookupText("Hotkeys.NumpadSubtract");
    texts.numpad_plus = LookupText("Hotkeys.NumpadAdd");
    texts.numpad_decimal = LookupText("Hotkeys.NumpadDecimal");
    texts.apple_keypad_num = LookupText("Hotkeys.AppleKeypadNum");
    texts.apple_keypad_divide = LookupText("Hotkeys.AppleKeypadDivide");
    texts.apple_keypad_multiply = LookupText("Hotkeys.AppleKeypadMultiply");
    texts.apple_keypad_minus = LookupText("Hotkeys.AppleKeypadSubtract");
    texts.apple_keypad_plus = LookupText("Hotkeys.AppleKeypadAdd");
    texts.apple_keypad_decimal = LookupText("Hotkeys.AppleKeypadDecimal");
    texts.apple_keypad_equal = LookupText("Hotkeys.AppleKeypadEqual");
    texts.mouse_num = LookupText("Hotkeys.MouseButton");
    texts.escape = LookupText("Hotkeys.Escape");
    kiv_hotkeys_set_translations(&texts);

    kiv_hotkeys_set_audio_hotkeys_translations(LookupText("Mute"), LookupText("Unmute"),
                                               LookupText("Push-to-mute"),
                                               LookupText("Push-to-talk"));
    kiv_hotkeys_set_sceneitem_hotkeys_translations(LookupText("SceneItemShow"),
                                                   LookupText("SceneItemHide"));

    // Routed hotkeys cross to the main thread as queued slot arguments.
    qRegisterMetaType<kiv_hotkey_id>("kiv_hotkey_id");
    kiv_hotkey_enable_callback_rerouting(true);
    // The engine keeps this window's address as the callback data, so the window must not be
    // destroyed while hotkeys can still be routed to it.
    kiv_hotkey_set_callback_routing_func(KIVBasic::HotkeyTriggered, this);

    profile_end("KIVBasic::InitHotkeys");
}

// May be called on a thread of the engine, where widgets must not be touched. With the default
// connection type, a call from another thread is queued to the window's thread, while one from the
// window's own thread runs at once. The method is found by name and argument types, so
// ProcessHotkey has to stay invokable with just these two.
void KIVBasic::HotkeyTriggered(void *data, kiv_hotkey_id id, bool pressed)
{
    QMetaObject::invokeMethod(Window(data), "ProcessHotkey", Q_ARG(kiv_hotkey_id, id),
                              Q_ARG(bool, pressed));
}

// Makes the engine run the callback registered for this id, now on the window's thread, which is
// why the callbacks below can use widgets directly.
void KIVBasic::ProcessHotkey(kiv_hotkey_id id, bool pressed)
{
    kiv_hotkey_trigger_routed_callback(id, pressed);
}

// Registers the hotkeys, loads their bindings from the open profile and keeps the ids for
// ClearHotkeys. Calling it again without ClearHotkeys in between would overwrite the ids, leaving
// the earlier registrations with no way to be undone.
void KIVBasic::CreateHotkeys()
{
    profile_start("KIVBasic::CreateHotkeys");

    // Registers two opposite actions under one id. The names are also the keys in the profile's
    // "Hotkeys" section, so changing one cuts users off from the bindings they have stored.
    auto registerPair = [this](const char *name0, const char *description0, const char *name1,
                               const char *description1, kiv_hotkey_active_func func0,
                               kiv_hotkey_active_func func1) {
        // The window is passed twice, once as the data of each half.
        kiv_hotkey_pair_id id = kiv_hotkey_pair_register_frontend(
            name0, LookupText(description0), name1, LookupText(description1), func0, func1,
            this, this);
        KIVDataArray bindings0 = StoredBindings(basicConfig, name0);
        KIVDataArray bindings1 = StoredBindings(basicConfig, name1);
        kiv_hotkey_pair_load(id, bindings0, bindings1);
        return id;
    };
    // The counterpart for a single action. Its callback has no return value and is called for
    // presses and releases alike, so each one below tests pressed itself.
    auto registerSingle = [this](const char *name, const char *description,
                                 kiv_hotkey_func func) {
        kiv_hotkey_id id =
            kiv_hotkey_register_frontend(name, LookupText(description), func, this);
        KIVDataArray bindings = StoredBindings(basicConfig, name);
        kiv_hotkey_load(id, bindings);
        return id;
    };

    // The callbacks here are captureless lambdas, as they must convert to plain function pointers;
    // they reach the window through data instead. Both halves also need the stream button to be
    // enabled, so a hotkey cannot do what the button currently refuses. When idle with the button
    // enabled, the start half acts and returns true, while the stop half returns false.
    streamingHotkeys = registerPair(
        "KIVBasic.StartStreaming", "Basic.Main.StartStreaming", "KIVBasic.StopStreaming",
        "Basic.Main.StopStreaming",
        [](void *data, kiv_hotkey_pair_id, kiv_hotkey_t *, bool pressed) {
            KIVBasic *w = Window(data);
            return PairHalf(
                pressed,
                [w] { return !w->StreamingActive() && w->ui->streamButton->isEnabled(); },
                "Starting stream due to hotkey", [w] { w->StartStreaming(); });
        },
        [](void *data, kiv_hotkey_pair_id, kiv_hotkey_t *, bool pressed) {
            KIVBasic *w = Window(data);
            return PairHalf(
                pressed,
                [w] { return w->StreamingActive() && w->ui->streamButton->isEnabled(); },
                "Stopping stream due to hotkey", [w] { w->StopStreaming(); });
        });

    // Does not look at the stream button, unlike the pair above, so it also works while the button
    // is disabled.
    forceStreamingStopHotkey = registerSingle(
        "KIVBasic.ForceStopStreaming", "Basic.Main.ForceStopStreaming",
        [](void *data, kiv_hotkey_id, kiv_hotkey_t *, bool pressed) {
            KIVBasic *w = Window(data);
            if (pressed && w->StreamingActive())
                w->ForceStopStreaming();
        });

    // Depends on the recording state alone; no button is consulted.
    recordingHotkeys = registerPair(
        "KIVBasic.StartRecording", "Basic.Main.StartRecording", "KIVBasic.StopRecording",
        "Basic.Main.StopRecording",
        [](void *data, kiv_hotkey_pair_id, kiv_hotkey_t *, bool pressed) {
            KIVBasic *w = Window(data);
            return PairHalf(pressed, [w] { return !w->RecordingActive(); },
                            "Starting recording due to hotkey", [w] { w->StartRecording(); });
        },
        [](void *data, kiv_hotkey_pair_id, kiv_hotkey_t *, bool pressed) {
            KIVBasic *w = Window(data);
            return PairHalf(pressed, [w] { return w->RecordingActive(); },
                            "Stopping recording due to hotkey", [w] { w->StopRecording(); });
        });

    pauseHotkeys = registerPair(
        "KIVBasic.PauseRecording", "Basic.Main.PauseRecording", "KIVBasic.UnpauseRecording",
        "Basic.Main.UnpauseRecording",
        [](void *data, kiv_hotkey_pair_id, kiv_hotkey_t *, bool pressed) {
            KIVBasic *w = Window(data);
            // The pause button may not exist, and the null test must come first. Its checked state
            // stands for "paused", so this half acts only while it is unchecked.
            return PairHalf(pressed, [w] { return w->pause && !w->pause->isChecked(); },
                            "Pausing recording due to hotkey", [w] { w->PauseRecording(); });
        },
        [](void *data, kiv_hotkey_pair_id, kiv_hotkey_t *, bool pressed) {
            KIVBasic *w = Window(data);
            return PairHalf(pressed, [w] { return w->pause && w->pause->isChecked(); },
                            "Unpausing recording due to hotkey",
                            [w] { w->UnpauseRecording(); });
        });

    replayBufHotkeys = registerPair(
        "KIVBasic.StartReplayBuffer", "Basic.Main.StartReplayBuffer",
        "KIVBasic.StopReplayBuffer", "Basic.Main.StopReplayBuffer",
        [](void *data, kiv_hotkey_pair_id, kiv_hotkey_t *, bool pressed) {
            KIVBasic *w = Window(data);
            return PairHalf(pressed, [w] { return !w->ReplayBufferActive(); },
                            "Starting replay buffer due to hotkey", [w] {
                                // Called by name, so the method has to stay a slot or otherwise
                                // invokable. The direct connection runs it before PairHalf
                                // returns.
                                QMetaObject::invokeMethod(w, "StartReplayBuffer",
                                                          Qt::DirectConnection);
                            });
        },
        [](void *data, kiv_hotkey_pair_id, kiv_hotkey_t *, bool pressed) {
            KIVBasic *w = Window(data);
            return PairHalf(pressed, [w] { return w->ReplayBufferActive(); },
                            "Stopping replay buffer due to hotkey", [w] {
                                QMetaObject::invokeMethod(w, "StopReplayBuffer",
                                                          Qt::DirectConnection);
                            });
        });

    togglePreviewHotkeys = registerPair(
        "KIVBasic.EnablePreview", "Basic.Main.PreviewConextMenu.Enable",
        "KIVBasic.DisablePreview", "Basic.Main.Preview.Disable",
        [](void *data, kiv_hotkey_pair_id, kiv_hotkey_t *, bool pressed) {
            KIVBasic *w = Window(data);
            return PairHalf(pressed, [w] { return !w->previewEnabled; },
                            "Enabling preview due to hotkey", [w] {
                                // In studio mode neither the flag nor the display is changed.
                                if (w->studioMode)
                                    return;
                                w->previewEnabled = true;
                                w->EnablePreviewDisplay(true);
                            });
        },
        [](void *data, kiv_hotkey_pair_id, kiv_hotkey_t *, bool pressed) {
            KIVBasic *w = Window(data);
            return PairHalf(pressed, [w] { return w->previewEnabled; },
                            "Disabling preview due to hotkey", [w] {
                                if (w->studioMode)
                                    return;
                                // The flag is what the conditions of both halves read, so it has
                                // to change together with the display; otherwise the wrong half
                                // would answer the next press.
                                w->previewEnabled = false;
                                w->EnablePreviewDisplay(false);
                            });
        });

    // This and the two hotkeys after it only queue a call by name, so the work starts on a later
    // pass of the event loop, after the hotkey callback has returned. A misspelt method name would
    // show up only at run time.
    togglePreviewProgramHotkey = registerSingle(
        "KIVBasic.TogglePreviewProgram", "Basic.TogglePreviewProgramMode",
        [](void *data, kiv_hotkey_id, kiv_hotkey_t *, bool pressed) {
            if (pressed)
                QMetaObject::invokeMethod(Window(data), "on_modeSwitch_clicked",
                                          Qt::QueuedConnection);
        });

    transitionHotkey = registerSingle(
        "KIVBasic.Transition", "Transition",
        [](void *data, kiv_hotkey_id, kiv_hotkey_t *, bool pressed) {
            if (pressed)
                QMetaObject::invokeMethod(Window(data), "TransitionClicked",
                                          Qt::QueuedConnection);
        });

    // Handled by a slot of the window, called on presses only.
    statsHotkey = registerSingle(
        "KIVBasic.ResetStats", "Basic.Stats.ResetStats",
        [](void *data, kiv_hotkey_id, kiv_hotkey_t *, bool pressed) {
            if (pressed)
                QMetaObject::invokeMethod(Window(data), "ResetStatsHotkey",
                                          Qt::QueuedConnection);
        });

    profile_end("KIVBasic::CreateHotkeys");
}

// Undoes CreateHotkeys, so that it can run again, for instance with another profile's bindings.
// The two lists must name each id that CreateHotkeys stores; a new hotkey missing here would stay
// registered.
void KIVBasic::ClearHotkeys()
{
    for (kiv_hotkey_pair_id *pair : {&streamingHotkeys, &recordingHotkeys, &pauseHotkeys,
                                      &replayBufHotkeys, &togglePreviewHotkeys}) {
        // Ids that hold the invalid value are skipped, and each one is set to it afterwards, so a
        // second call in a row unregisters nothing twice. This relies on the ids being invalid
        // before the first CreateHotkeys.
        if (*pair != KIV_INVALID_HOTKEY_PAIR_ID)
            kiv_hotkey_pair_unregister(*pair);
        *pair = KIV_INVALID_HOTKEY_PAIR_ID;
    }
    // Singles need a loop of their own, since they have a different id type, invalid value and
    // unregister call.
    for (kiv_hotkey_id *single : {&forceStreamingStopHotkey, &togglePreviewProgramHotkey,
                                  &transitionHotkey, &statsHotkey}) {
        if (*single != KIV_INVALID_HOTKEY_ID)
            kiv_hotkey_unregister(*single);
        *single = KIV_INVALID_HOTKEY_ID;
    }
}
