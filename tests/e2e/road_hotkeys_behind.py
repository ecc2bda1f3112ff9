#!/usr/bin/python3
"""Hotkeys pressed while another program's window has the keyboard.

First start: a typed login, the live and recording hotkeys (Alt+L, Alt+R) bound
in the basic settings dialog. Another program's window (xmessage, standing in
for a slide show) gets the keyboard: Alt+R starts and stops a recording; with
the recording-saved notice in front, Alt+L starts and stops a live show.
Second start, with hotkeys switched off out of focus in the global
configuration: Alt+R behind the program starts nothing; in front, one press
starts a recording that goes on (one press, one start: no second firing).

Results are checked outside the program: the recordings and the stream with
ffprobe.

Usage: road_hotkeys_behind.py --build BUILD_DIR [--source SOURCE_DIR]
A failure leaves a screenshot and the logs in BUILD_DIR/e2e-road-hotkeys-behind/.
"""

import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Failure, run_checked, say, wait_for  # noqa: E402
from presenter_road import (ACCOUNT, START_LIVE, STREAM_KEY, describe, has_streams,  # noqa: E402
                            probe, run_road)
from road_session import (LIVE_HOTKEY, RECORD_HOTKEY, SHORT_RUN_SECONDS,  # noqa: E402
                          SessionRoad)

OTHER_TITLE = "slide show"
# Long enough for a press to have started a recording had it counted: the
# presses that count show a running recording within a second.
QUIET_SECONDS = 4


class HotkeysBehindRoad(SessionRoad):
    # ---- the keyboard ------------------------------------------------------

    def open_other_program(self):
        self.desktop.start("xmessage", ["xmessage", "-title", OTHER_TITLE, "-geometry",
                                        "320x120+900+600", "the presenter's slides"])
        out = run_checked(["xdotool", "search", "--sync", "--name", OTHER_TITLE],
                          env=self.desktop.env, timeout=60)
        self.other_program = out.split()[0]
        say("another program's window %s is open" % self.other_program)

    def keyboard_to(self, window, what):
        """Gives the X window the keyboard, with the pointer resting on it."""
        self.desktop.xdotool("windowfocus", "--sync", window)
        focused = run_checked(["xdotool", "getwindowfocus"], env=self.desktop.env).strip()
        if focused != window:
            raise Failure("the keyboard went to %s, not to %s" % (focused, what))
        say("the keyboard is on %s" % what)
        # The toolkit hears of the lost or won focus through the event loop.
        time.sleep(1)

    def keyboard_to_other_program(self):
        """The presenter works in the program, then turns to the other window."""
        self.keyboard_to_node(self.main.find("label", ACCOUNT), "the main window")
        out = run_checked(["xdotool", "getwindowgeometry", self.other_program],
                          env=self.desktop.env)
        x, y = (int(v) for v in re.search(r"Position: (\d+),(\d+)", out).groups())
        self.desktop.xdotool("mousemove", x + 20, y + 20)
        self.keyboard_to(self.other_program, "the other program's window")

    def keyboard_to_node(self, node, what):
        """Gives the keyboard to the program's X window that shows node."""
        x, y, w, h = node.extents()
        out = run_checked(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2),
                           "getmouselocation", "--shell"], env=self.desktop.env)
        self.keyboard_to(re.search(r"WINDOW=(\d+)", out).group(1), what)

    # ---- steps -------------------------------------------------------------

    def log_in_and_bind_hotkeys(self):
        login = self.app.wait_window("登录", "the login window")
        self.log_in_remembered(login)
        self.pick_activity()
        dialog = self.open_basic_settings()
        self.set_hotkey(dialog, "开始/停止直播", LIVE_HOTKEY)
        self.set_hotkey(dialog, "开始/停止录制", RECORD_HOTKEY)
        self.desktop.click(dialog.find("push button", "确定"))
        wait_for("the dialog to close", lambda: not [
            w for _, w in self.app.windows() if w.find("label", "基础设置")], 30)

    def running_for(self, button, seconds, what):
        """Waits for the button's running time; boxes may be open meanwhile."""
        wait_for(what, lambda: self.app.check_alive() and
                 (self.running_seconds(button) or 0) >= seconds, seconds * 6 + 60, 0.5)
        say("%s: the button reads %r" % (what, button.name()))

    def record_behind(self):
        before = self.recordings_now()
        record = self.control("录制")
        self.keyboard_to_other_program()
        self.desktop.key(RECORD_HOTKEY)
        self.run_for(record, "recording started by %s behind the program" % RECORD_HOTKEY,
                     SHORT_RUN_SECONDS)
        self.desktop.key(RECORD_HOTKEY)
        notice = wait_for("the recording-saved notice", self.other_window, 90)
        say("the notice says: %s" % " | ".join(self.labels(notice)))
        return before, notice

    def live_from_notice(self, notice):
        self.keyboard_to_node(notice, "the recording-saved notice")
        live = self.control("开始直播")
        self.desktop.key(LIVE_HOTKEY)
        self.running_for(live, SHORT_RUN_SECONDS, "live started by %s on the notice" % LIVE_HOTKEY)
        self.desktop.key(LIVE_HOTKEY)
        self.wait_name(live, START_LIVE, "the live hotkey to stop the stream")
        target = os.path.join(self.rtmp.records, STREAM_KEY + ".flv")
        wait_for("nginx to close the stream", lambda: "disconnect" in self.rtmp.error_log(), 30)
        if not os.path.exists(target):
            raise Failure("no stream arrived; nginx has %s" % os.listdir(self.rtmp.records))
        info = probe(target)
        say("the live hotkey on the notice streamed: %s" % describe(info))
        if not has_streams(info, ("video", "audio")):
            raise Failure("the stream started on the notice lacks video or audio")

    def check_recording(self, before, how):
        path = self.new_recording(before)
        info = probe(path)
        say("%s recorded %s: %s" % (how, os.path.basename(path), describe(info)))
        if not has_streams(info, ("video", "audio")) or info["duration"] < SHORT_RUN_SECONDS - 1:
            raise Failure("the recording %s is too short or lacks video or audio" % how)

    def hotkeys_off_out_of_focus(self):
        global_ini = os.path.join(self.desktop.env["XDG_CONFIG_HOME"], "riravarar", "global.ini")
        run_checked(["/usr/bin/python3", os.path.join(self.source, "tools", "ini-set.py"),
                     global_ini, "General", "HotkeyFocusType=DisableHotkeysOutOfFocus"])
        self.start_program(2)
        self.main_window()
        dialog = self.app.wait_window("设置", "the activity dialog", 60)
        self.desktop.click(dialog.find("push button", "确定"))
        wait_for("the dialog to close", lambda: not self.app.window("设置"), 30)

        before = self.recordings_now()
        record = self.control("录制")
        self.keyboard_to_other_program()
        self.desktop.key(RECORD_HOTKEY)
        time.sleep(QUIET_SECONDS)
        self.app.check_alive()
        if self.running_seconds(record) is not None or self.recordings_now() != before:
            raise Failure("%s behind the program started a recording although hotkeys are "
                          "off out of focus" % RECORD_HOTKEY)
        say("%s behind the program started nothing" % RECORD_HOTKEY)

        self.keyboard_to_node(self.main.find("label", ACCOUNT), "the main window")
        self.record_short(lambda: self.desktop.key(RECORD_HOTKEY), "in front")
        self.check_recording(before, "%s in front" % RECORD_HOTKEY)

    # ---- the road --------------------------------------------------------------

    def run(self):
        self.start_helpers()

        say("== first start: the hotkeys bound in the basic settings")
        self.start_program(1)
        self.log_in_and_bind_hotkeys()
        self.open_other_program()

        say("== another program in front: %s records" % RECORD_HOTKEY)
        before, notice = self.record_behind()

        say("== the recording-saved notice in front: %s goes live" % LIVE_HOTKEY)
        self.live_from_notice(notice)
        self.close_record_notice()
        self.check_recording(before, "%s behind the program" % RECORD_HOTKEY)
        self.close_through_window()

        say("== second start: hotkeys off out of focus")
        self.hotkeys_off_out_of_focus()


def main():
    return run_road(HotkeysBehindRoad, "e2e-road-hotkeys-behind", __doc__)


if __name__ == "__main__":
    sys.exit(main())
