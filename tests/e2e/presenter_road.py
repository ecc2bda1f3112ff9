#!/usr/bin/python3
"""The presenter's main road, driven through the real program's windows.

A fresh account logs in by typing, picks an activity, records, goes live,
adds a text source and closes the program; a second start logs in by itself
and shows the same scenes and sources, then logs out. Results are checked
outside the program: the recording and the stream with ffprobe, the files
under HOME and the logs for secrets in clear, the keyring after logging out.

Usage: presenter_road.py --build BUILD_DIR [--source SOURCE_DIR]
A failure leaves a screenshot and the logs in BUILD_DIR/e2e-presenter-road/.
"""

import argparse
import glob
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import (ATSPI_STATE_CHECKED, App, Desktop, Failure, free_port,  # noqa: E402
                     name_matches, run_checked, say, wait_for)

ACCOUNT, PASSWORD = "demo", "demo1234"
ACTIVITY_ID, ACTIVITY_NAME = "1001", "演示直播"
# The activity and quality dialog's title, in the program's language (zh-CN).
ACTIVITY_DIALOG_TITLE = "设置"
STREAM_KEY = "stream-" + ACTIVITY_ID
TEXT_SOURCE_WORDS = "Hello from the road"
RUN_SECONDS = 10

START_LIVE = re.compile(r"^(开始直播|Start Streaming)$")
RUNNING_TIME = re.compile(r"(\d\d):(\d\d):(\d\d)")


class RtmpServer:
    """nginx with the RTMP module on a free loopback port, recording what it receives."""

    def __init__(self, desktop, root):
        self.desktop, self.dir = desktop, os.path.join(root, "nginx")
        self.records = os.path.join(self.dir, "rec")
        os.makedirs(self.records, exist_ok=True)
        self.process = None
        self.port = free_port()

    def start(self):
        conf = os.path.join(self.dir, "nginx.conf")
        with open(conf, "w") as out:
            out.write(
                "load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n"
                "daemon off;\nmaster_process off;\n"
                "error_log %(d)s/error.log info;\npid %(d)s/nginx.pid;\n"
                "events {}\n"
                "rtmp { server { listen 127.0.0.1:%(p)d; application live {\n"
                "  live on; record all; record_path %(d)s/rec; record_unique off; } } }\n"
                % {"d": self.dir, "p": self.port})
        self.process = self.desktop.start("nginx", ["/usr/sbin/nginx", "-p", self.dir,
                                                    "-c", conf])
        wait_for("nginx to listen on %d" % self.port, self._listening, 30)
        say("nginx with RTMP listening on 127.0.0.1:%d" % self.port)

    def _listening(self):
        if not self.process.running():
            raise Failure("nginx ended; see %s" % self.process.log_path)
        with socket.socket() as probe:
            probe.settimeout(1)
            return probe.connect_ex(("127.0.0.1", self.port)) == 0

    def stop(self):
        if self.process:
            self.process.stop()
            self.desktop.processes.remove(self.process)
            self.process = None

    def error_log(self):
        try:
            with open(os.path.join(self.dir, "error.log"), errors="replace") as log:
                return log.read()
        except OSError:
            return ""


class Road:
    def __init__(self, build, source, root, keep, standin_args=()):
        self.build, self.source, self.root, self.keep = build, source, root, keep
        self.standin_args = list(standin_args)
        self.desktop = Desktop(root, keep)
        self.app = None
        self.standin_address = None
        self.token = None

    # ---- set-up ------------------------------------------------------------

    def start_helpers(self):
        self.desktop.open()
        self.rtmp = RtmpServer(self.desktop, self.root)
        standin = self.desktop.start(
            "platform-standin",
            ["/usr/bin/python3", os.path.join(self.source, "tools", "platform-standin.py"),
             "--port", "0", "--rtmp", "127.0.0.1:%d" % self.rtmp.port,
             "--watch-pid", str(os.getpid())] + self.standin_args,
            stdout=subprocess.PIPE)
        line = standin.proc.stdout.readline().decode().strip()
        match = re.match(r"^listening on (http://127\.0\.0\.1:\d+/)$", line)
        if not match:
            raise Failure("the platform stand-in did not start: %r" % line)
        self.standin_address = match.group(1)
        say("platform stand-in at %s" % self.standin_address)
        config = os.path.join(self.desktop.env["XDG_DATA_HOME"], "riravarar", "config.ini")
        address = self.standin_address
        run_checked(["/usr/bin/python3", os.path.join(self.source, "tools", "ini-set.py"),
                     config, "Platform", "platformAddress=" + address,
                     "manageAddress=" + address, "supportAddress=" + address,
                     "resourceAddress=" + address])

    def start_program(self, run):
        env = dict(self.desktop.env)
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        env["QT_QPA_PLATFORM"] = "xcb"
        bindir = os.path.join(self.build, "bin")
        self.app = App(self.desktop, [os.path.join(bindir, "kiv-studio")], bindir, env,
                       "kiv-studio-%d" % run)
        say("started kiv-studio (pid %d)" % self.app.process.pid)

    # ---- steps -------------------------------------------------------------

    def log_in_by_typing(self):
        login = self.app.wait_window("登录", "the login window")
        say("login window shown")
        fields = {}
        for label in ("用户名", "密码"):
            fields[label] = wait_for("the %s field" % label,
                                     lambda: login.find("text", label), 30)
        self.desktop.click(fields["用户名"])
        self.desktop.type_text(ACCOUNT)
        self.desktop.click(fields["密码"])
        self.desktop.type_text(PASSWORD)
        remember = login.find("check box", "自动登录")
        if not remember:
            raise Failure("no automatic-login box in the login window")
        self.desktop.click(remember)
        wait_for("the automatic-login box ticked", lambda: remember.has_state(ATSPI_STATE_CHECKED), 10)
        typed = fields["用户名"].text()
        say("typed the user name %r and the password; automatic login ticked" % typed)
        if typed != ACCOUNT:
            raise Failure("the user name field holds %r" % typed)
        self.desktop.click(login.find("push button", "登录"))

    def main_window(self, timeout=120):
        """Waits for the main window and looks up its controls once."""
        def shown():
            self.app.check_alive()
            for _, window in self.app.windows():
                buttons = {node.name(): node for node in window.find_all("push button")}
                if "开始直播" in buttons:
                    return window, buttons
            return None
        self.main, self.controls = wait_for("the main window", shown, timeout)
        return self.main

    def control(self, name):
        if name not in self.controls:
            raise Failure("the main window has no button %r" % name)
        return self.controls[name]

    def other_window(self):
        """A showing top-level window besides the main window (boxes, dialogs)."""
        for _, window in self.app.windows():
            if window.path != self.main.path:
                return window
        return None

    def labels(self, window):
        return [n.name() for n in window.find_all("label") if n.name()]

    def no_other_window(self):
        window = self.other_window()
        if window:
            raise Failure("window %r appeared: %s" % (window.name(),
                                                       " | ".join(self.labels(window))))
        return True

    def pick_activity(self):
        dialog = self.app.wait_window(ACTIVITY_DIALOG_TITLE, "the activity and quality dialog")
        say("activity dialog opened by itself")
        # A drop-down list is named after its current row.
        combo = wait_for("the activity list to fill",
                         lambda: [c for c in dialog.find_all("combo box")
                                  if ACTIVITY_NAME in c.name()], 60)[0]
        say("activity list shows %r" % combo.name())
        self.desktop.click(dialog.find("push button", "确定"))
        wait_for("the dialog to close", lambda: not self.app.window(ACTIVITY_DIALOG_TITLE), 30)
        say("picked %r and confirmed" % ACTIVITY_NAME)

    def running_seconds(self, button):
        match = RUNNING_TIME.search(button.name())
        if not match:
            return None
        h, m, s = (int(g) for g in match.groups())
        return h * 3600 + m * 60 + s

    def run_for(self, button, what, seconds):
        """Waits until the button shows a running time of seconds, with no box in between."""
        def reached():
            self.app.check_alive()
            self.no_other_window()
            shown = self.running_seconds(button)
            return shown is not None and shown >= seconds
        wait_for(what, reached, seconds * 6 + 60, interval=0.5)
        say("%s: the button reads %r" % (what, button.name()))

    def wait_name(self, button, pattern, what, timeout=90):
        wait_for(what, lambda: self.app.check_alive() and name_matches(button.name(), pattern),
                 timeout, interval=0.5)

    def stream_fails_without_server(self):
        say("going live while the RTMP server is down")
        self.desktop.click(self.control("开始直播"))
        box = wait_for("the connect-failure box", self.other_window, 90)
        labels = self.labels(box)
        say("message box says: %s" % " | ".join(labels))
        raw = [l for l in labels if l.startswith("Output.ConnectFail.")]
        if raw:
            raise Failure("the stop message shows the raw key %r" % raw[0])
        self.desktop.click(box.find("push button", "确定"))
        wait_for("the box to close", lambda: not self.other_window(), 30)
        self.wait_name(self.control("开始直播"), START_LIVE, "the live button to be idle")

    def go_live(self):
        live = self.control("开始直播")
        self.rtmp.start()
        self.desktop.click(live)
        self.run_for(live, "%d s live" % RUN_SECONDS, RUN_SECONDS)
        self.desktop.click(live)
        self.wait_name(live, START_LIVE, "the live button to be idle")
        self.rtmp.stop()
        names = sorted(os.listdir(self.rtmp.records))
        say("nginx recorded: %s" % names)
        published = re.findall(r"publish: name='([^']*)'", self.rtmp.error_log())
        say("nginx saw publish names: %s" % published)
        target = os.path.join(self.rtmp.records, STREAM_KEY + ".flv")
        if not os.path.exists(target):
            raise Failure("no stream arrived under the activity's key %r" % STREAM_KEY)
        info = probe(target)
        say("stream record: %s" % describe(info))
        if not has_streams(info, ("video", "audio")):
            raise Failure("the stream lacks video or audio")
        if info["video_frames"] < RUN_SECONDS * 10:
            raise Failure("the stream holds only %d video frames" % info["video_frames"])

    def record(self):
        videos = os.path.join(self.desktop.home, "Videos")
        say("videos folder: %s" % ("present" if os.path.isdir(videos) else "absent"))
        record = self.control("录制")
        self.desktop.click(record)
        self.run_for(record, "%d s of recording" % RUN_SECONDS, RUN_SECONDS)
        self.desktop.click(record)
        notice = wait_for("the recording-saved notice", self.other_window, 90)
        say("notice says: %s" % " | ".join(self.labels(notice)))
        self.desktop.click(notice.find("push button", "关闭"))
        wait_for("the notice to close", lambda: not self.other_window(), 30)
        files = sorted(glob.glob(os.path.join(videos, "*")))
        say("files in the videos folder: %s" % [os.path.basename(f) for f in files])
        if len(files) != 1:
            raise Failure("expected one recording in %s" % videos)
        info = probe(files[0])
        say("recording: %s" % describe(info))
        if not has_streams(info, ("video", "audio")):
            raise Failure("the recording lacks video or audio")
        duration, fps = info["duration"], info["fps"]
        if not RUN_SECONDS - 1 <= duration <= RUN_SECONDS + 10:
            raise Failure("the recording lasts %.1f s" % duration)
        expected = duration * fps
        if abs(info["video_frames"] - expected) > 0.2 * expected:
            raise Failure("%d video frames for %.1f s at %.2f fps" %
                          (info["video_frames"], duration, fps))

    def add_text_source(self):
        self.desktop.click(self.control("文字"))
        dialog = wait_for("the text dialog", self.other_window, 30)
        field = wait_for("the text field", lambda: dialog.find("text", "文本"), 30)
        self.desktop.click(field)
        self.desktop.key("ctrl+a")
        self.desktop.type_text(TEXT_SOURCE_WORDS)
        self.desktop.click(dialog.find("push button", "确定"))
        wait_for("the text dialog to close", lambda: not self.other_window(), 30)
        rows = wait_for("the source list to show a row", self.source_rows, 30)
        say("source list: %s" % rows)
        return rows

    def source_rows(self):
        rows = []
        for node in self.main.find_all():
            if node.role() in ("list", "tree", "table", "tree table"):
                rows.extend(child.name() for child in node.children() if child.showing())
        return [r for r in rows if r]

    def confirm_close(self):
        box = wait_for("the close question", self.other_window, 30)
        labels = self.labels(box)
        say("close question: %s" % " | ".join(labels))
        if not any("退出" in label for label in labels):
            raise Failure("expected the question whether to quit")
        self.desktop.click(box.find("push button", "确定"))
        self.wait_exit()

    def close_through_window(self):
        self.desktop.click(self.control("关闭"))
        self.confirm_close()

    def open_settings_menu(self):
        before = self.visible_x_windows()
        self.desktop.click(self.control("设置"))
        wait_for("the settings drop-down", lambda: len(self.visible_x_windows()) > len(before),
                 30)

    def log_out(self):
        self.open_settings_menu()
        # Pop-up menus stay out of the accessible tree: the keyboard reaches the
        # drop-down's last entry, "退出"; the question that follows proves it.
        self.desktop.key("Up", "Return")
        self.confirm_close()

    def visible_x_windows(self):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                              str(self.app.process.pid)], env=self.desktop.env,
                             stdout=subprocess.PIPE, timeout=60).stdout
        return out.split()

    def wait_exit(self):
        wait_for("the program to end", lambda: self.app.process.proc.poll() is not None, 90)
        code = self.app.process.proc.returncode
        say("the program ended with status %d" % code)
        self.app.process.stop()
        self.desktop.processes.remove(self.app.process)
        if code != 0:
            raise Failure("the program ended with status %d" % code)

    def scene_collection(self):
        folder = os.path.join(self.desktop.env["XDG_CONFIG_HOME"], "riravarar", "basic", "scenes")
        files = [f for f in glob.glob(os.path.join(folder, "*.json"))]
        if len(files) != 1:
            raise Failure("expected one scene collection in %s, found %s" % (folder, files))
        with open(files[0], encoding="utf-8") as text:
            data = json.load(text)
        scenes = {}
        for source in data.get("sources", []):
            if source.get("id") == "scene":
                items = source.get("settings", {}).get("items", [])
                scenes[source["name"]] = [item.get("name") for item in items]
        return scenes

    def remembered_secrets(self):
        """The program's keyring entries of the remembered login, as {entry: secret}."""
        found = {}
        for attributes, secret in self.desktop.keyring_items():
            if "remembered" not in " ".join(attributes.values()):
                continue
            try:
                entry = json.loads(secret)
            except ValueError:
                entry = {}
            found[" ".join(sorted(attributes.values()))] = entry.get("secret", secret)
        return found

    def remembered_token(self):
        for entry, secret in self.remembered_secrets().items():
            if "token" in entry:
                return secret
        return None

    def scan_for_secrets(self):
        secrets = {"password": PASSWORD, "stream key": STREAM_KEY}
        if self.token:
            secrets["token"] = self.token
        places = []
        for folder, _, names in os.walk(self.desktop.home):
            for name in names:
                places.append(os.path.join(folder, name))
        places += [p.log_path for p in self.finished_logs]
        found = []
        scanned = 0
        for path in places:
            try:
                with open(path, "rb") as data:
                    content = data.read()
            except OSError:
                continue
            scanned += 1
            for what, value in secrets.items():
                if value.encode() in content:
                    found.append("%s in %s" % (what, os.path.relpath(path, self.root)))
        say("scanned %d files under HOME and the logs for %s" % (scanned, sorted(secrets)))
        if found:
            raise Failure("secrets in clear: " + "; ".join(found))

    # ---- the road ------------------------------------------------------------

    def run(self):
        self.finished_logs = []
        self.start_helpers()

        say("== first start: a fresh account")
        say("videos folder before the first start: %s" % (
            "present" if os.path.isdir(os.path.join(self.desktop.home, "Videos")) else "absent"))
        self.start_program(1)
        self.finished_logs.append(self.app.process)
        self.log_in_by_typing()
        self.main_window()
        say("main window shown")
        self.pick_activity()

        say("== record on the fresh account")
        self.record()

        say("== go live to the activity")
        self.stream_fails_without_server()
        self.go_live()

        say("== add a text source and close the program through its window")
        rows = self.add_text_source()
        # Kept after a pass too, so that the main window can be looked at.
        self.desktop.screenshot(os.path.join(self.keep, "main-window.png"))
        self.token = self.remembered_token()
        say("the keyring holds a remembered token: %s" % ("yes" if self.token else "no"))
        self.close_through_window()
        self.scan_for_secrets()
        before = self.scene_collection()
        say("scenes and sources saved: %s" % before)
        if not any(before.values()):
            raise Failure("the saved scenes hold no source")

        say("== start again: remembered login")
        self.start_program(2)
        self.finished_logs.append(self.app.process)
        self.main_window()
        if self.app.window("登录"):
            raise Failure("the login window is shown despite the remembered login")
        say("main window shown without the login window")
        dialog = self.app.wait_window(ACTIVITY_DIALOG_TITLE, "the activity dialog", 60)
        say("activity dialog opened by itself; closing it")
        self.desktop.click(dialog.find("push button", "关闭"))
        wait_for("the dialog to close", lambda: not self.app.window(ACTIVITY_DIALOG_TITLE), 30)
        again = self.source_rows()
        say("source list after the restart: %s" % again)
        if again != rows:
            raise Failure("the source list was %s before the restart" % rows)
        self.log_out()
        after = self.scene_collection()
        say("scenes and sources after the restart: %s" % after)
        if after != before:
            raise Failure("scenes or sources changed: %s became %s" % (before, after))

        say("== after logging out")
        left = self.remembered_secrets()
        say("remembered login entries left in the keyring: %s" % sorted(left))
        if left:
            raise Failure("the keyring still holds the remembered password or token")
        self.scan_for_secrets()


def probe(path):
    out = run_checked(["ffprobe", "-v", "error", "-count_frames", "-show_entries",
                       "stream=codec_type,codec_name,nb_read_frames,avg_frame_rate,r_frame_rate",
                       "-show_entries", "format=duration", "-of", "json", path])
    data = json.loads(out)
    info = {"streams": data.get("streams", []),
            "duration": float(data.get("format", {}).get("duration", 0) or 0),
            "video_frames": 0, "fps": 0.0}
    for stream in info["streams"]:
        if stream.get("codec_type") == "video":
            info["video_frames"] = int(stream.get("nb_read_frames", 0) or 0)
            for key in ("r_frame_rate", "avg_frame_rate"):
                num, _, den = stream.get(key, "0/0").partition("/")
                if den and float(den) and float(num):
                    info["fps"] = float(num) / float(den)
                    break
    return info


def has_streams(info, kinds):
    present = {s.get("codec_type") for s in info["streams"]}
    return all(kind in present for kind in kinds)


def describe(info):
    return "%.1f s, %s, %d video frames at %.2f fps" % (
        info["duration"], ", ".join("%s/%s" % (s.get("codec_type"), s.get("codec_name"))
                                    for s in info["streams"]),
        info["video_frames"], info["fps"])


def main(road_class=Road, name="presenter-road", description=__doc__):
    """Runs a road (a Road subclass) on a private desktop; failures leave their
    traces in BUILD_DIR/e2e-<name>/."""
    return run_road(road_class, "e2e-" + name, description)


def run_road(road_class, keep_name, doc):
    """Runs one road script: its traces go to BUILD_DIR/keep_name."""
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", default=os.path.join(os.path.dirname(__file__), "..", ".."))
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    keep = os.path.join(build, keep_name)
    shutil.rmtree(keep, ignore_errors=True)
    os.makedirs(keep)
    root = tempfile.mkdtemp(prefix="kiv-e2e-")
    return run_built_road(road_class(build, os.path.abspath(args.source), root, keep), keep, root)


def run_built_road(road, keep, root):
    """Runs a road on its desktop, removes root afterwards and leaves the traces
    of a failure in keep; 0 when it passed."""
    started = time.monotonic()
    ok = False
    try:
        road.run()
        ok = True
    except Exception as error:  # noqa: BLE001 - every failure leaves its traces
        say("FAILED: %s" % error)
        traceback.print_exc()
        leave_traces(road, keep)
    finally:
        road.desktop.stop_all()
        shutil.rmtree(root, ignore_errors=True)
    say("%s after %.0f s" % ("passed" if ok else "failed", time.monotonic() - started))
    return 0 if ok else 1


def leave_traces(road, keep):
    try:
        road.desktop.screenshot(os.path.join(keep, "screen.png"))
        if road.app:
            with open(os.path.join(keep, "windows.txt"), "w") as out:
                out.write(road.app.describe())
    except Exception as error:  # noqa: BLE001
        say("could not take the screenshot or list the windows: %s" % error)
    logs = os.path.join(road.desktop.env["XDG_CONFIG_HOME"], "riravarar", "logs")
    if os.path.isdir(logs):
        shutil.copytree(logs, os.path.join(keep, "program-logs"), dirs_exist_ok=True)
    nginx_log = os.path.join(road.root, "nginx", "error.log")
    if os.path.exists(nginx_log):
        shutil.copy(nginx_log, os.path.join(keep, "nginx-error.log"))
    say("screenshot and logs left in %s" % keep)


if __name__ == "__main__":
    sys.exit(main())
