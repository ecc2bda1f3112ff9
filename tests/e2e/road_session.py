#!/usr/bin/python3
"""A presenter's session, driven through the real program's windows.

First start: the login window with the platform down and with a wrong
password (the texts shown), then a typed login that asks for automatic login.
The activity dialog picks another activity and, one after the other, each
quality; a short recording follows each choice and must have that size and
frame rate. The basic settings dialog sets the recording folder and the live
and recording hotkeys, which real key presses then use. Recording and going
live at once; a comment typed and sent, audience comments shown. The tray
menu's exit asks the close question: cancelled while recording, the recording
goes on; confirmed when idle, the program ends.
Second start, with the platform down: the automatic login fails and says so;
closing the login window ends the program. Third start: logged in by itself;
logging out, cancelled once. Fourth start: the login window again, with
nothing remembered.

Results are checked outside the program: recordings and the stream with
ffprobe, the profile's files, the stand-in's request log.

Usage: road_session.py --build BUILD_DIR [--source SOURCE_DIR]
A failure leaves a screenshot and the logs in BUILD_DIR/e2e-road-session/.
"""

import configparser
import glob
import json
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import (ATSPI_STATE_CHECKED, Failure, PlatformStandin,  # noqa: E402
                     node_beside, run_checked, say, wait_for)
from presenter_road import (ACCOUNT, ACTIVITY_DIALOG_TITLE, PASSWORD,  # noqa: E402
                            START_LIVE, Road, RtmpServer, describe, has_streams, probe,
                            run_road)

WRONG_PASSWORD = "not-the-password"
PASSWORD_REJECTED = "您的密码错误"
PLATFORM_UNREACHABLE = "网络或服务器异常，请稍后重试"

# The activity chosen in the dialog: not the first row, so the choice shows.
CHOSEN_ACTIVITY_ID, CHOSEN_ACTIVITY_NAME = "1002", "下周预告"
CHOSEN_STREAM_KEY = "stream-" + CHOSEN_ACTIVITY_ID

# The dialog's quality buttons, top to bottom: (width, height, frames per second,
# stream bitrate); the first two read the same and differ only in bitrate.
QUALITIES = [(1920, 1080, 30, 3000), (1920, 1080, 30, 1800), (1280, 720, 25, 1000),
             (960, 540, 25, 800)]
SHORT_RUN_SECONDS = 2

# ASCII: xdotool types other characters through a remapped key, which the
# picker's line edit does not always see in time.
RECORD_FOLDER_NAME = "recordings-session"
LIVE_HOTKEY, RECORD_HOTKEY = "alt+l", "alt+r"
HOTKEY_NAMES = ("KIVBasic.StartStreaming", "KIVBasic.StopStreaming",
                "KIVBasic.StartRecording", "KIVBasic.StopRecording")

PRESENTER_COMMENT = "hello from the presenter"
AUDIENCE_COMMENT = "a question from the audience"

CLOSE_WHILE_ACTIVE = "Lumora助手正在录制或推流，你确定想要退出吗?"
CLOSE_WHEN_IDLE = "您确认要退出Lumora助手吗？"
CLOSE_WHEN_IDLE_TITLE = "确认退出"


class TrayHost:
    """A panel with a system tray, so that the program sets up its tray icon."""

    def __init__(self, desktop):
        self.desktop = desktop

    def start(self):
        self.desktop.start("trayer", ["trayer", "--edge", "top", "--align", "right",
                                      "--widthtype", "request", "--height", "32",
                                      "--SetDockType", "false", "--transparent", "false"])
        wait_for("the system tray", self._running, 30)
        say("system tray running")

    def _running(self):
        done = subprocess.run(["xdotool", "search", "--classname", "trayer"],
                              env=self.desktop.env, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=30)
        return bool(done.stdout.split())


class SessionRoad(Road):
    def __init__(self, build, source, root, keep):
        super().__init__(build, source, root, keep)
        self.recordings = os.path.join(self.desktop.home, "Videos")
        self.streams_closed = 0

    # ---- set-up ------------------------------------------------------------

    def start_helpers(self):
        self.desktop.open()
        self.rtmp = RtmpServer(self.desktop, self.root)
        self.rtmp.start()
        config = os.path.join(self.desktop.env["XDG_DATA_HOME"], "riravarar", "config.ini")
        self.platform = PlatformStandin(self.desktop, self.source,
                                        "127.0.0.1:%d" % self.rtmp.port, config)
        self.platform.start()
        TrayHost(self.desktop).start()

    def other_window(self):
        """A showing window besides the main window, the tray icon left out."""
        for _, window in self.app.windows():
            if window.path == self.main.path:
                continue
            _, _, w, h = window.extents()
            if w > 64 or h > 64:
                return window
        return None

    # ---- road 1: login -------------------------------------------------------

    def fill_login(self, login, password, remember):
        for label, text in (("用户名", ACCOUNT), ("密码", password)):
            field = wait_for("the %s field" % label, lambda: login.find("text", label), 30)
            self.desktop.click(field)
            self.desktop.key("ctrl+a", "BackSpace")
            self.desktop.type_text(text)
        box = login.find("check box", "自动登录")
        if box.has_state(ATSPI_STATE_CHECKED) != remember:
            self.desktop.click(box)
            wait_for("the automatic-login box to change",
                     lambda: box.has_state(ATSPI_STATE_CHECKED) == remember, 10)
        self.desktop.click(login.find("push button", "登录"))

    def login_error(self, login):
        """The error text of the login window once the attempt has ended."""
        def shown():
            self.app.check_alive()
            if not login.find("push button", "登录"):
                return None  # still sending
            return [n.name() for n in login.find_all("label") if n.name()]
        labels = wait_for("the login attempt to end with an error",
                          lambda: [l for l in shown() or [] if l in
                                   (PASSWORD_REJECTED, PLATFORM_UNREACHABLE)], 30)
        return labels[0]

    def login_failures(self):
        login = self.app.wait_window("登录", "the login window")
        say("login window shown")
        self.platform.stop()
        self.fill_login(login, PASSWORD, remember=False)
        shown = self.login_error(login)
        say("with the platform down the login window says %r" % shown)
        if shown != PLATFORM_UNREACHABLE:
            raise Failure("with the platform down the login window says %r" % shown)

        self.platform.start()
        before = self.platform.requests().count("POST /api/agent/token")
        self.fill_login(login, WRONG_PASSWORD, remember=False)
        wait_for("the platform to be asked", lambda: self.platform.requests().count(
            "POST /api/agent/token") > before, 30)
        shown = self.login_error(login)
        say("with a wrong password the login window says %r" % shown)
        if shown != PASSWORD_REJECTED:
            raise Failure("with a wrong password the login window says %r" % shown)
        return login

    def log_in_remembered(self, login):
        self.fill_login(login, PASSWORD, remember=True)
        self.main_window()
        say("logged in by typing, automatic login asked for")

    def login_window_fresh(self):
        login = self.app.wait_window("登录", "the login window")
        wait_for("the login window's fields",
                 lambda: login.find("text", "用户名") and login.find("text", "密码"), 30)
        typed = [login.find("text", label).text() for label in ("用户名", "密码")]
        ticked = login.find("check box", "自动登录").has_state(ATSPI_STATE_CHECKED)
        say("login window after logging out: fields %r, automatic login %s"
            % (typed, "ticked" if ticked else "not ticked"))
        if any(typed) or ticked:
            raise Failure("the login window remembers the account after logging out")
        self.close_login_window(login)

    def close_login_window(self, login):
        self.desktop.click(login.find("push button", "关闭"))
        wait_for("the program to end", lambda: self.app.process.proc.poll() is not None, 60)
        say("closing the login window ended the program (status %d)"
            % self.app.process.proc.returncode)
        self.app.process.stop()
        self.desktop.processes.remove(self.app.process)

    def auto_login_with_platform_down(self):
        login = self.app.wait_window("登录", "the login window after the automatic login")
        shown = self.login_error(login)
        typed = login.find("text", "用户名").text()
        say("the automatic login failed: the window shows %r with the user name %r"
            % (shown, typed))
        if shown != PLATFORM_UNREACHABLE or typed != ACCOUNT:
            raise Failure("after a failed automatic login the window shows %r and %r"
                          % (shown, typed))
        self.close_login_window(login)
        self.platform.start()

    def auto_login_then_log_out(self):
        self.main_window()
        if self.app.window("登录"):
            raise Failure("the login window is shown despite the remembered login")
        say("logged in by itself")
        dialog = self.app.wait_window(ACTIVITY_DIALOG_TITLE, "the activity dialog", 60)
        self.desktop.click(dialog.find("push button", "关闭"))
        wait_for("the dialog to close", lambda: not self.app.window(ACTIVITY_DIALOG_TITLE), 30)
        self.open_settings_menu()
        self.desktop.key("Up", "Return")
        box = wait_for("the close question", self.other_window, 30)
        self.desktop.click(box.find("push button", "取消"))
        wait_for("the question to close", lambda: not self.other_window(), 30)
        self.app.check_alive()
        if self.auto_login_setting() != "false":
            raise Failure("a cancelled logout turned automatic login back on")
        say("logging out cancelled: the window stays, automatic login stays off")
        self.log_out()
        say("after logging out config.ini has autoLogin=%s" % self.auto_login_setting())
        if self.auto_login_setting() != "false":
            raise Failure("logging out left automatic login on")

    def maker_ini(self):
        return self.read_ini(os.path.join(self.desktop.env["XDG_DATA_HOME"], "riravarar",
                                          "config.ini"))

    def auto_login_setting(self):
        return self.maker_ini()["Login"].get("autologin")

    # ---- road 2: activity and quality ------------------------------------------

    def choose_activity_and_quality(self, dialog, quality):
        combo = wait_for("the activity list to fill",
                         lambda: [c for c in dialog.find_all("combo box")
                                  if "直播中" in c.name() or "未开始" in c.name()], 60)[0]
        if CHOSEN_ACTIVITY_NAME not in combo.name():
            # The list pops up on a click; the keyboard moves to the next row.
            self.desktop.click(combo)
            time.sleep(0.5)
            self.desktop.key("Down", "Return")
            wait_for("the activity %r chosen" % CHOSEN_ACTIVITY_NAME,
                     lambda: CHOSEN_ACTIVITY_NAME in combo.name(), 20)
        buttons = dialog.find_all("radio button")
        if len(buttons) != len(QUALITIES):
            raise Failure("the dialog offers %d qualities" % len(buttons))
        self.desktop.click(buttons[quality])
        wait_for("the quality %r chosen" % buttons[quality].name(),
                 lambda: buttons[quality].has_state(ATSPI_STATE_CHECKED), 10)
        say("chose %r and quality %d %r" % (combo.name(), quality + 1, buttons[quality].name()))
        self.desktop.click(dialog.find("push button", "确定"))
        wait_for("the dialog to close", lambda: not self.app.window(ACTIVITY_DIALOG_TITLE), 30)

    def open_activity_dialog(self):
        self.desktop.click(self.control("直播源"))
        return self.app.wait_window(ACTIVITY_DIALOG_TITLE, "the activity dialog", 30)

    def each_quality(self):
        dialog = self.app.wait_window(ACTIVITY_DIALOG_TITLE, "the activity dialog")
        for quality, (width, height, fps, bitrate) in enumerate(QUALITIES):
            if quality:
                dialog = self.open_activity_dialog()
            self.choose_activity_and_quality(dialog, quality)
            stored = (self.stream_encoder_settings().get("bitrate"),
                      self.maker_ini()["VideoOutPutType"].get("videotype"))
            if stored != (bitrate, str(quality + 1)):
                raise Failure("quality %d stored the stream bitrate and quality %s" % (
                    quality + 1, stored))
            path = self.record_short(self.click_record, "by its button")
            info = video_format(path)
            say("quality %d recorded %s: %dx%d at %.2f fps, %d frames in %.1f s" % (
                quality + 1, os.path.basename(path), info["width"], info["height"],
                info["fps"], info["frames"], info["duration"]))
            if (info["width"], info["height"]) != (width, height):
                raise Failure("quality %d recorded %dx%d, not %dx%d" % (
                    quality + 1, info["width"], info["height"], width, height))
            if abs(info["fps"] - fps) > 0.01:
                raise Failure("quality %d recorded at %.2f fps, not %d" % (
                    quality + 1, info["fps"], fps))
            expected = info["duration"] * fps
            if abs(info["frames"] - expected) > 0.3 * expected:
                raise Failure("%d frames in %.1f s at %d fps" % (
                    info["frames"], info["duration"], fps))
        title = [n.name() for n in self.main.find_all("label") if n.name() == CHOSEN_ACTIVITY_NAME]
        if not title:
            raise Failure("the main window does not name the chosen activity")

    # ---- recording and going live ---------------------------------------------

    def close_record_notice(self):
        notice = wait_for("the recording-saved notice", self.other_window, 90)
        self.desktop.click(notice.find("push button", "关闭"))
        wait_for("the notice to close", lambda: not self.other_window(), 30)

    def new_recording(self, before):
        files = set(glob.glob(os.path.join(self.recordings, "*"))) - before
        if len(files) != 1:
            raise Failure("expected one new recording in %s, found %s" % (
                self.recordings, sorted(files)))
        return files.pop()

    def recordings_now(self):
        return set(glob.glob(os.path.join(self.recordings, "*")))

    def record_short(self, press, how):
        """A recording of a few seconds started and stopped by press(); its file."""
        before = self.recordings_now()
        press()
        self.run_for(self.control("录制"), "recording started %s" % how, SHORT_RUN_SECONDS)
        press()
        self.close_record_notice()
        return self.new_recording(before)

    def click_record(self):
        self.desktop.click(self.control("录制"))

    def stream_record(self):
        target = os.path.join(self.rtmp.records, CHOSEN_STREAM_KEY + ".flv")
        # One disconnect per stream: the record is complete once nginx logged it.
        seen = self.streams_closed
        wait_for("nginx to close %s" % os.path.basename(target),
                 lambda: self.rtmp.error_log().count("disconnect") > seen, 30)
        self.streams_closed = self.rtmp.error_log().count("disconnect")
        if not os.path.exists(target):
            raise Failure("no stream arrived under the chosen activity's key %r; nginx has %s"
                          % (CHOSEN_STREAM_KEY, os.listdir(self.rtmp.records)))
        info = probe(target)
        os.rename(target, target + ".%d" % time.monotonic_ns())
        return info

    def record_and_stream_at_once(self):
        before = self.recordings_now()
        record, live = self.control("录制"), self.control("开始直播")
        self.desktop.click(record)
        self.desktop.click(live)
        seconds = SHORT_RUN_SECONDS + 1
        self.run_for(live, "%d s live while recording" % seconds, seconds)
        if self.running_seconds(record) is None:
            raise Failure("the recording stopped when the stream started")
        self.desktop.click(live)
        self.wait_name(live, START_LIVE, "the live button to be idle")
        if self.running_seconds(record) is None:
            raise Failure("the recording stopped with the stream")
        self.desktop.click(record)
        self.close_record_notice()
        for what, info in (("recording", probe(self.new_recording(before))),
                           ("stream", self.stream_record())):
            say("%s made while both ran: %s" % (what, describe(info)))
            if not has_streams(info, ("video", "audio")):
                raise Failure("the %s lacks video or audio" % what)
            if info["duration"] < seconds - 1:
                raise Failure("the %s lasts %.1f s" % (what, info["duration"]))

    # ---- road 6: basic settings --------------------------------------------------

    def open_basic_settings(self):
        self.open_settings_menu()
        # The drop-down's first entry is "基础设置".
        self.desktop.key("Down", "Return")
        return wait_for("the basic settings dialog", lambda: [
            w for _, w in self.app.windows() if w.find("label", "基础设置")], 30)[0]

    def set_hotkey(self, dialog, row, combination):
        field = node_beside(dialog, row)
        if not field:
            raise Failure("no hotkey field beside %r" % row)
        self.desktop.click(field)
        self.desktop.key(combination)
        shown = wait_for("the %r field to show a combination" % row, field.text, 10)
        say("%s: pressed %s, the field shows %r" % (row, combination, shown))

    def pick_record_folder(self, dialog, folder):
        path_field = node_beside(dialog, "录像保存路径")
        self.desktop.click(dialog.find("push button", "浏览"))
        picker = wait_for("the folder picker", lambda: [
            w for _, w in self.app.windows()
            if w.path not in (self.main.path, dialog.path) and w.extents()[2] > 64], 30)[0]
        say("folder picker %r opened" % picker.name())
        # The picker's name field is its lowest text field.
        fields = sorted(picker.find_all("text"), key=lambda n: n.extents()[1])
        self.desktop.click(fields[-1])
        self.type_checked(fields[-1], folder)
        self.desktop.key("Return")
        wait_for("the picker to close", lambda: not any(
            w.path == picker.path for _, w in self.app.windows()), 30)
        wait_for("the folder shown in the dialog", lambda: path_field.text() == folder, 10)
        say("the dialog shows the recording folder %r" % path_field.text())

    def type_checked(self, field, text):
        self.desktop.key("ctrl+a", "BackSpace")
        self.desktop.type_text(text)
        if field.text() != text:
            raise Failure("typed %r, the field reads %r" % (text, field.text()))

    def basic_settings(self):
        folder = os.path.join(self.desktop.home, RECORD_FOLDER_NAME)
        os.makedirs(folder)
        dialog = self.open_basic_settings()
        say("basic settings dialog opened")
        self.set_hotkey(dialog, "开始/停止直播", LIVE_HOTKEY)
        self.set_hotkey(dialog, "开始/停止录制", RECORD_HOTKEY)
        self.pick_record_folder(dialog, folder)
        self.desktop.click(dialog.find("push button", "确定"))
        wait_for("the dialog to close", lambda: not [
            w for _, w in self.app.windows() if w.find("label", "基础设置")], 30)
        self.check_stored_settings(folder)
        self.recordings = folder

        dialog = self.open_basic_settings()
        shown = {row: node_beside(dialog, row).text() for row in ("开始/停止直播", "开始/停止录制")}
        say("the basic settings dialog opened again shows %s" % shown)
        if not (shown["开始/停止直播"].endswith("L") and shown["开始/停止录制"].endswith("R")):
            raise Failure("the dialog does not show the stored hotkeys")
        if node_beside(dialog, "录像保存路径").text() != folder:
            raise Failure("the dialog does not show the stored recording folder")
        self.desktop.click(dialog.find("push button", "关闭"))
        wait_for("the dialog to close", lambda: not [
            w for _, w in self.app.windows() if w.find("label", "基础设置")], 30)

    def check_stored_settings(self, folder):
        profile = self.profile_ini()
        for section, key in (("SimpleOutput", "filepath"), ("AdvOut", "recfilepath")):
            if profile[section].get(key) != folder:
                raise Failure("%s/%s holds %r" % (section, key, profile[section].get(key)))
        for name in HOTKEY_NAMES:
            bindings = json.loads(profile["Hotkeys"].get(name.lower(), "{}")).get("bindings")
            say("stored hotkey %s: %s" % (name, bindings))
            if not bindings or not bindings[0].get("alt"):
                raise Failure("hotkey %s is stored as %r" % (name, bindings))

    def profile_file(self, name):
        found = glob.glob(os.path.join(self.desktop.env["XDG_CONFIG_HOME"], "riravarar",
                                       "basic", "profiles", "*", name))
        if len(found) != 1:
            raise Failure("expected one profile's %s, found %s" % (name, found))
        return found[0]

    def profile_ini(self):
        return self.read_ini(self.profile_file("basic.ini"))

    def stream_encoder_settings(self):
        with open(self.profile_file("streamEncoder.json"), encoding="utf-8") as text:
            return json.load(text)

    def read_ini(self, path):
        parser = configparser.RawConfigParser(strict=False, interpolation=None)
        parser.read(path, encoding="utf-8-sig")
        return parser

    def focus_main_window(self):
        # A click on the user name label gives the window the keyboard, doing nothing else.
        self.desktop.click(self.main.find("label", ACCOUNT))

    def hotkeys_drive_outputs(self):
        self.focus_main_window()
        path = self.record_short(lambda: self.desktop.key(RECORD_HOTKEY), "by " + RECORD_HOTKEY)
        say("the recording hotkey recorded %s: %s" % (path, describe(probe(path))))

        self.focus_main_window()
        live = self.control("开始直播")
        self.desktop.key(LIVE_HOTKEY)
        self.run_for(live, "live started by %s" % LIVE_HOTKEY, SHORT_RUN_SECONDS)
        self.desktop.key(LIVE_HOTKEY)
        self.wait_name(live, START_LIVE, "the live hotkey to stop the stream")
        info = self.stream_record()
        say("the live hotkey streamed: %s" % describe(info))
        if not has_streams(info, ("video", "audio")):
            raise Failure("the stream started by the hotkey lacks video or audio")

    # ---- road 7: comments ------------------------------------------------------

    def comments(self):
        fields = sorted(self.main.find_all("text"), key=lambda n: n.extents()[1])
        say("text fields of the main window: %s" % [(n.name(), n.extents()) for n in fields])
        panel, entry = fields[-2], fields[-1]
        before = self.platform.requests()
        self.desktop.click(entry)
        self.desktop.type_text(PRESENTER_COMMENT)
        self.desktop.key("Return")
        posted = "POST /api/activity/%s/comment" % CHOSEN_ACTIVITY_ID
        wait_for("the comment posted to the platform",
                 lambda: self.platform.requests()[len(before):].count(posted) == 1, 30)
        say("the stand-in saw %r" % posted)
        self.platform.post("_test/comment", {"activity": CHOSEN_ACTIVITY_ID, "nickname": "观众",
                                             "content": AUDIENCE_COMMENT})
        shown = wait_for("both comments in the panel", lambda: all(
            c in panel.text() for c in (PRESENTER_COMMENT, AUDIENCE_COMMENT)) and panel.text(),
            60)
        say("the comment panel shows %r" % shown)
        if entry.text():
            raise Failure("the comment input still holds %r" % entry.text())

    # ---- road 10: tray exit and the close question ------------------------------

    def tray_icon(self):
        """The centre of the program's tray icon, a small window embedded in the tray."""
        for window in self.visible_x_windows():
            out = subprocess.run(["xdotool", "getwindowgeometry", window], env=self.desktop.env,
                                 stdout=subprocess.PIPE, timeout=30).stdout.decode()
            place = re.search(r"Position: (\d+),(\d+).*Geometry: (\d+)x(\d+)", out, re.S)
            if not place:
                continue
            x, y, w, h = (int(v) for v in place.groups())
            if w <= 64 and h <= 64:
                return x + w // 2, y + h // 2
        return None

    def tray_exit(self):
        x, y = wait_for("the tray icon", self.tray_icon, 30)
        before = self.visible_x_windows()
        self.desktop.xdotool("mousemove", x, y, "click", "3")
        wait_for("the tray menu", lambda: len(self.visible_x_windows()) > len(before), 30)
        # The tray menu holds only the exit entry.
        self.desktop.key("Down", "Return")
        box = wait_for("the close question", self.other_window, 30)
        labels = self.labels(box)
        say("tray exit asks: %s" % " | ".join(labels))
        return box, labels

    def tray_exit_cancelled_while_recording(self):
        record = self.control("录制")
        before = self.recordings_now()
        self.desktop.click(record)
        self.run_for(record, "1 s of recording", 1)
        box, labels = self.tray_exit()
        if CLOSE_WHILE_ACTIVE not in labels:
            raise Failure("the close question while recording does not warn of the recording")
        self.desktop.click(box.find("push button", "取消"))
        wait_for("the question to close", lambda: not self.other_window(), 30)
        running = self.running_seconds(record)
        self.run_for(record, "the recording to go on", (running or 0) + 1)
        self.desktop.click(record)
        self.close_record_notice()
        info = probe(self.new_recording(before))
        say("the recording kept through the cancelled exit: %s" % describe(info))

    def tray_exit_confirmed(self):
        box, labels = self.tray_exit()
        if CLOSE_WHEN_IDLE not in labels or CLOSE_WHEN_IDLE_TITLE not in labels:
            raise Failure("the close question when idle reads %s" % labels)
        self.desktop.click(box.find("push button", "确定"))
        self.wait_exit()

    # ---- the session -------------------------------------------------------------

    def run(self):
        self.start_helpers()

        say("== first start: login failures, then a typed login")
        self.start_program(1)
        login = self.login_failures()
        self.log_in_remembered(login)

        say("== the activity dialog: each quality, then a short recording")
        self.each_quality()

        say("== basic settings: recording folder and hotkeys, used by key presses")
        self.basic_settings()
        self.hotkeys_drive_outputs()

        say("== recording and live at once; comments")
        self.record_and_stream_at_once()
        self.comments()

        say("== the tray menu's exit and the close question")
        self.tray_exit_cancelled_while_recording()
        self.tray_exit_confirmed()

        say("== second start: the automatic login with the platform down")
        self.platform.stop()
        self.start_program(2)
        self.auto_login_with_platform_down()

        say("== third start: logged in by itself, then logging out")
        self.start_program(3)
        self.auto_login_then_log_out()

        say("== fourth start: no automatic login after logging out")
        self.start_program(4)
        self.login_window_fresh()


def video_format(path):
    out = run_checked(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                       "-show_entries", "stream=width,height,r_frame_rate,nb_read_frames",
                       "-show_entries", "format=duration", "-of", "json", path])
    data = json.loads(out)
    stream = data["streams"][0]
    num, _, den = stream["r_frame_rate"].partition("/")
    return {"width": int(stream["width"]), "height": int(stream["height"]),
            "fps": float(num) / float(den or 1), "frames": int(stream["nb_read_frames"]),
            "duration": float(data["format"]["duration"])}


def main():
    return run_road(SessionRoad, "e2e-road-session", __doc__)


if __name__ == "__main__":
    sys.exit(main())
