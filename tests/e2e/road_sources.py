#!/usr/bin/python3
"""Sources, scenes, the mixer and studio mode, driven through the real windows.

First start: every source button adds its source (text, image, video file,
whole screen, a screen region, a window; the camera without a device adds
nothing), the source row's eye, settings and delete buttons act, two sources
of one file get distinct names; the scene menu switches scenes and the mixer
mutes and lowers a tone played into a private PulseAudio sink. Second start,
with "--studio-mode": the transition button, a quick transition and the T-bar
move scenes to the program, and the toggle hotkey bound in the profile
leaves studio mode. Results are read outside the program: frames and sound
levels of the recordings, the preview as the X server shows it, the saved
collection and configuration files.

Usage: road_sources.py --build BUILD_DIR [--source SOURCE_DIR]
A failure leaves a screenshot and the logs in BUILD_DIR/e2e-road-sources/.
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
from desktop import (ATSPI_STATE_CHECKED, App, CanvasMap, Failure, mean_volume,  # noqa: E402
                     name_matches, run_checked, say, screen_area, start_private_pulse,
                     video_frame, wait_for)
from presenter_road import ACTIVITY_DIALOG_TITLE, Road, run_road  # noqa: E402

TEXT_WORDS = "ROAD TEXT WORDS"
WINDOW_TITLE = "road-window"
TOGGLE_KEY = "F9"
SCENE_ONE, SCENE_TWO = "场景", "Scene2"
DESKTOP_AUDIO = "桌面音频"
# The tone played into the sink lies low, the video file's own sound high: each is
# measured through filters that keep the other out.
TONE_BAND = ",".join(["lowpass=f=700"] * 4)
CLIP_TONE_HZ = 4000
CLIP_BAND = ",".join(["highpass=f=2000"] * 4)

# Frames are read at this size; the canvas maps onto it whole.
FRAME_W, FRAME_H = 192, 108


class Picture:
    """One video frame as RGB bytes, addressed in canvas fractions."""

    def __init__(self, data):
        self.data = data

    def pixels(self, x0, y0, x1, y1):
        for y in range(int(y0 * FRAME_H), int(y1 * FRAME_H)):
            for x in range(int(x0 * FRAME_W), int(x1 * FRAME_W)):
                at = (y * FRAME_W + x) * 3
                yield self.data[at], self.data[at + 1], self.data[at + 2]

    def share(self, box, test):
        pixels = list(self.pixels(*box))
        return sum(1 for p in pixels if test(p)) / max(1, len(pixels))

    def brightness(self, box=(0, 0, 1, 1)):
        pixels = list(self.pixels(*box))
        return sum(sum(p) for p in pixels) / (3.0 * max(1, len(pixels)))

    def difference(self, other, box):
        mine, theirs = list(self.pixels(*box)), list(other.pixels(*box))
        total = sum(abs(a - b) for p, q in zip(mine, theirs) for a, b in zip(p, q))
        return total / (3.0 * max(1, len(mine)))


def white(p):
    return min(p) > 200


def near(colour):
    return lambda p: all(abs(a - b) < 60 for a, b in zip(p, colour))


BLUE, GREEN, MAGENTA = (0, 0, 255), (0, 255, 0), (255, 0, 255)


class SourcesRoad(Road):
    """The presenter's road helpers plus the source, mixer and studio steps."""

    def __init__(self, build, source, root, keep):
        super().__init__(build, source, root, keep)
        self.fixtures = os.path.join(root, "fixtures")
        os.makedirs(self.fixtures)
        self.base = (1920, 1080)

    # ---- set-up ------------------------------------------------------------

    def make_fixtures(self):
        """Pictures of known colours, a short clip that moves and sounds, a long tone."""
        def picture(name, colour, size):
            path = os.path.join(self.fixtures, name)
            run_checked(["convert", "-size", size, "xc:" + colour, path])
            return path
        # Half the canvas wide and two thirds high: the text stays visible beside it.
        self.blue = picture("blue.png", "#0000ff", "960x720")
        self.green = picture("green.png", "#00ff00", "960x720")
        self.magenta = picture("magenta.png", "#ff00ff", "200x150")
        self.clip = os.path.join(self.fixtures, "clip.mp4")
        # Its sound fades in and out, so that looping it makes no click.
        run_checked(["ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                     "testsrc=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
                     "sine=frequency=%d:duration=2" % CLIP_TONE_HZ, "-af",
                     "afade=t=in:d=0.05,afade=t=out:st=1.9:d=0.1", "-ac", "2",
                     "-pix_fmt", "yuv420p", "-c:a", "aac", self.clip])
        self.tone = os.path.join(self.fixtures, "tone.wav")
        run_checked(["ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                     "sine=frequency=440:duration=240", "-ac", "1", self.tone])

    def start_audio(self):
        self.sink = start_private_pulse(self.desktop)
        self.desktop.start("tone", ["paplay", "-d", self.sink, self.tone])

    def show_test_window(self):
        """A plain X window with a known picture, for the window source."""
        self.desktop.start("test-window", ["display", "-title", WINDOW_TITLE,
                                           "-geometry", "+1045+460", self.magenta])
        self.test_window = wait_for("the test window", lambda: subprocess.run(
            ["xdotool", "search", "--name", WINDOW_TITLE], env=self.desktop.env,
            stdout=subprocess.PIPE).stdout.split(), 30)[0].decode()

    def raise_test_window(self):
        # Without a window manager the program's window stays on top of it; a
        # covered window has no picture to capture.
        self.desktop.xdotool("windowraise", self.test_window)

    def read_canvas_size(self):
        ini = self.profile_ini()
        video = ini["Video"] if ini.has_section("Video") else {}
        self.base = (int(video.get("BaseCX", 1920)), int(video.get("BaseCY", 1080)))
        say("canvas %dx%d" % self.base)

    def profile_path(self):
        found = glob.glob(os.path.join(self.config_dir(), "basic", "profiles", "*",
                                       "basic.ini"))
        if len(found) != 1:
            raise Failure("expected one profile, found %s" % found)
        return found[0]

    def profile_ini(self):
        ini = configparser.RawConfigParser(strict=False)
        ini.optionxform = str
        ini.read(self.profile_path(), encoding="utf-8-sig")
        return ini

    def config_dir(self):
        return os.path.join(self.desktop.env["XDG_CONFIG_HOME"], "riravarar")

    def bind_toggle_hotkey(self):
        """The studio-mode toggle hotkey, bound in the profile as a saved binding."""
        line = "KIVBasic.TogglePreviewProgram=" + json.dumps(
            {"bindings": [{"key": "KIV_KEY_" + TOGGLE_KEY}]}, separators=(",", ":"))
        with open(self.profile_path(), encoding="utf-8") as ini:
            lines = [l for l in ini.read().splitlines()
                     if not l.startswith("KIVBasic.TogglePreviewProgram=")]
        if "[Hotkeys]" in lines:
            lines.insert(lines.index("[Hotkeys]") + 1, line)
        else:
            lines += ["", "[Hotkeys]", line]
        with open(self.profile_path(), "w", encoding="utf-8") as ini:
            ini.write("\n".join(lines) + "\n")
        say("bound %s to the studio-mode toggle in %s" % (
            TOGGLE_KEY, os.path.relpath(self.profile_path(), self.root)))

    def start_program(self, run, arguments=()):
        env = dict(self.desktop.env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   QT_QPA_PLATFORM="xcb")
        bindir = os.path.join(self.build, "bin")
        self.app = App(self.desktop, [os.path.join(bindir, "kiv-studio")] + list(arguments),
                       bindir, env, "kiv-studio-%d" % run)
        say("started kiv-studio %s(pid %d)" % (" ".join(arguments) + " " if arguments else "",
                                                self.app.process.pid))

    # ---- windows and files ---------------------------------------------------

    def dialog(self, what):
        return wait_for(what, lambda: self.app.check_alive() and self.other_window(), 30)

    def dialogs_closed(self, what):
        wait_for(what, lambda: not self.other_window(), 30)

    def press(self, window, name, role="push button"):
        node = wait_for("%r in %r" % (name, window.name()), lambda: window.find(role, name), 30)
        self.desktop.click(node)

    def choose_file(self, path):
        """Browses from the open source dialog and types the file's path."""
        owner = self.other_window()
        self.press(owner, "浏览")

        def chooser():
            for _, window in self.app.windows():
                if window.path not in (self.main.path, owner.path):
                    return window
            return None
        files = wait_for("the file chooser", chooser, 30)
        field = wait_for("the file name field", lambda: files.find(
            "text", re.compile(r"File name|文件名")), 30)
        self.desktop.click(field)
        self.desktop.type_text(path)
        self.desktop.key("Return")
        wait_for("the file chooser to close", lambda: not chooser(), 30)

    def add_text(self, words):
        self.desktop.click(self.control("文字"))
        dialog = self.dialog("the text dialog")
        field = wait_for("the text field", lambda: dialog.find("text", "文本"), 30)
        self.desktop.click(field)
        self.desktop.key("ctrl+a")
        self.desktop.type_text(words)
        self.press(dialog, "确定")
        self.dialogs_closed("the text dialog to close")

    def add_file_source(self, button, path, loop=False):
        self.desktop.click(self.control(button))
        dialog = self.dialog("the %s dialog" % button)
        self.choose_file(path)
        if loop:
            self.press(dialog, "循环", "check box")
        self.press(dialog, "确定")
        self.dialogs_closed("the %s dialog to close" % button)

    def source_list(self):
        return self.main.find("list")

    def source_rows(self):
        # The window also holds the hidden scene list: only the source list counts.
        return [node.name() for node in self.source_list().children() if node.showing()]

    def row(self, name):
        for node in self.source_list().children():
            if node.showing() and name_matches(node.name(), name):
                return node
        raise Failure("no source row %r among %s" % (name, self.source_rows()))

    def press_row_button(self, name, which):
        """The row's own buttons are drawn in a widget that the accessibility bus does not
        list; they sit at the row's ends: the eye first, settings and delete last."""
        x, y, w, h = self.row(name).extents()
        offset = {"eye": 13, "settings": w - 41, "delete": w - 15}[which]
        self.desktop.xdotool("mousemove", x + offset, y + h // 2, "click", "1")

    def collection(self):
        folder = os.path.join(self.config_dir(), "basic", "scenes")
        files = glob.glob(os.path.join(folder, "*.json"))
        if len(files) != 1:
            raise Failure("expected one scene collection in %s, found %s" % (folder, files))
        with open(files[0], encoding="utf-8") as text:
            return json.load(text)

    def saved_sources(self, kind=None):
        return [s for s in self.collection().get("sources", [])
                if s.get("id") != "scene" and (kind is None or s.get("id") == kind)]

    def scene_items(self, scene):
        for source in self.collection().get("sources", []):
            if source.get("id") == "scene" and source.get("name") == scene:
                return source.get("settings", {}).get("items", [])
        raise Failure("no scene %r in the saved collection" % scene)

    def wait_saved(self, what, check, timeout=30):
        """Waits until the saved collection shows what check() looks for."""
        def saved():
            try:
                return check()
            except (OSError, ValueError):
                return None
        return wait_for("the saved collection to show " + what, saved, timeout, interval=0.5)

    # ---- recording -------------------------------------------------------------

    def videos(self):
        return set(glob.glob(os.path.join(self.desktop.home, "Videos", "*")))

    def record(self, seconds):
        before = self.videos()
        button = self.control("录制")
        self.desktop.click(button)
        self.run_for(button, "%d s of recording" % seconds, seconds)
        self.desktop.click(button)
        notice = self.dialog("the recording-saved notice")
        self.press(notice, "关闭")
        self.dialogs_closed("the notice to close")
        made = sorted(self.videos() - before)
        if len(made) != 1:
            raise Failure("expected one new recording, found %s" % made)
        return made[0]

    def frame(self, path, seconds):
        return Picture(video_frame(path, seconds, FRAME_W, FRAME_H))

    def box(self, x0, y0, x1, y1):
        """A canvas rectangle in canvas pixels as fractions of the frame."""
        cx, cy = self.base
        return (x0 / cx, y0 / cy, min(1.0, x1 / cx), min(1.0, y1 / cy))

    # ---- road: every source button ------------------------------------------------

    def image_rows(self):
        return [r for r in self.source_rows() if r.startswith("图片")]

    def add_text_images_and_video(self):
        say("== text, the same picture twice, a video file")
        self.add_text(TEXT_WORDS)
        self.add_file_source("图片", self.blue)
        self.add_file_source("图片", self.blue)
        images = self.wait_saved("two pictures", lambda: (
            lambda found: found if len(found) == 2 else None)(self.saved_sources("image_source")))
        names = [s["name"] for s in images]
        files = {s["settings"].get("file") for s in images}
        say("two sources of one picture saved as %s" % names)
        if len(set(names)) != 2 or files != {self.blue}:
            raise Failure("two sources of one file: names %s, files %s" % (names, files))
        self.add_file_source("视频", self.clip, loop=True)
        clips = self.wait_saved("the video file, looping", lambda: [
            c for c in self.saved_sources("ffmpeg_source") if c["settings"].get("looping")])
        say("video source saved: %s" % [(c["name"], c["settings"]) for c in clips])
        # Played on the speakers too, the file would come back through desktop audio
        # and be recorded twice.
        time.sleep(1)
        on_sink = mean_volume("the sink", CLIP_BAND, [
            "-f", "pulse", "-i", self.sink + ".monitor", "-t", "2"], env=self.desktop.env)
        say("the video file's sound on the sink: %.1f dB" % on_sink)
        if on_sink > -50:
            raise Failure("the video file plays on the sink that desktop audio records")

    def change_picture_by_settings(self):
        """The settings button of the upper picture row opens its dialog with its file."""
        upper = self.image_rows()[0]
        self.press_row_button(upper, "settings")
        dialog = self.dialog("the picture's settings dialog")
        shown = wait_for("the path field", lambda: dialog.find("text"), 30).text()
        say("settings of %r show %r" % (upper, shown))
        if shown != self.blue:
            raise Failure("the settings dialog shows %r, not the picture's file" % shown)
        self.choose_file(self.green)
        self.press(dialog, "确定")
        self.dialogs_closed("the settings dialog to close")
        self.wait_saved("the green picture", lambda: [
            s for s in self.saved_sources("image_source")
            if s["settings"].get("file") == self.green])

    def check_first_recording(self, path):
        """Text, the changed picture and a playing video, each where it was placed."""
        early, late = self.frame(path, 1.0), self.frame(path, 2.2)
        text = early.share(self.text_band(), white)
        picture = early.share(self.picture_box(), near(GREEN))
        moved = early.difference(late, self.video_box())
        say("first recording: white in the text band %.1f%%, green picture %.0f%%, "
            "video region changed by %.1f" % (text * 100, picture * 100, moved))
        if text < 0.05:
            raise Failure("the typed words do not show in the recording")
        if picture < 0.9:
            raise Failure("the picture chosen in the settings dialog does not show")
        if moved < 5:
            raise Failure("the video file does not play in the recording")
        return text

    def check_preview_shows(self):
        """The preview on screen shows what was recorded: the text and the green picture,
        read from the X server's screen."""
        extents = self.main.find(name="预览").extents()
        canvas = CanvasMap(extents, self.base)
        left, top = canvas.screen(0, 0)
        right, bottom = canvas.screen(*self.base)
        shown = Picture(screen_area(self.desktop, left, top, right - left, bottom - top,
                                    FRAME_W, FRAME_H))
        text = shown.share(self.text_band(), white)
        picture = shown.share(self.picture_box(), near(GREEN))
        say("the preview at %s: white in the text band %.1f%%, green picture %.0f%%" % (
            extents, text * 100, picture * 100))
        if text < 0.05 or picture < 0.9:
            raise Failure("the preview on screen does not show the scene")

    def text_band(self):
        # The text stands at the top left; the pictures cover its left half.
        return self.box(1000, 20, 1900, 260)

    def picture_box(self):
        return self.box(450, 300, 900, 680)

    def video_box(self):
        return self.box(0, 0, 320, 240)

    def delete_picture_and_hide_text(self):
        green = [r for r in self.image_rows() if self.green in r]
        if len(green) != 1:
            raise Failure("the changed picture's row is not named after its file: %s" %
                          self.image_rows())
        self.press_row_button(green[0], "delete")
        question = self.dialog("the delete question")
        say("delete question: %s" % " | ".join(self.labels(question)))
        self.press(question, "确定")
        self.dialogs_closed("the delete question to close")
        self.wait_saved("the picture deleted", lambda: len(
            self.saved_sources("image_source")) == 1)
        if any(self.green in r for r in self.source_rows()):
            raise Failure("the deleted picture still has a row")

        text_row = [r for r in self.source_rows() if TEXT_WORDS in r][0]
        self.press_row_button(text_row, "eye")
        self.wait_saved("the text hidden", lambda: [
            i for i in self.scene_items(SCENE_ONE)
            if i.get("name") == text_row and i.get("visible") is False])

    def check_second_recording(self, path, text_before):
        frame = self.frame(path, 1.2)
        text = frame.share(self.text_band(), white)
        picture = frame.share(self.picture_box(), near(BLUE))
        say("second recording: white in the text band %.1f%% (was %.1f%%), blue picture %.0f%%"
            % (text * 100, text_before * 100, picture * 100))
        if text > 0.005:
            raise Failure("the text hidden by its eye still shows")
        if picture < 0.9:
            raise Failure("the picture under the deleted one does not show")

    def add_captures(self):
        say("== whole screen, a region, a window")
        self.desktop.click(self.control("显示器"))
        self.press(self.dialog("the screen dialog"), "全屏共享")
        self.dialogs_closed("the screen dialog to close")

        self.desktop.click(self.control("显示器"))
        self.press(self.dialog("the screen dialog"), "裁剪区域共享")
        overlay = wait_for("the region overlay over the whole screen", lambda: [
            w for _, w in self.app.windows() if w.path != self.main.path and
            w.extents()[2:] == (self.screen_w, self.screen_h)], 30)[0]
        self.desktop.xdotool("mousemove", 200, 150, "mousedown", "1")
        for x, y in ((300, 220), (450, 350), (600, 450)):
            self.desktop.xdotool("mousemove", x, y)
        self.desktop.xdotool("mouseup", "1")
        confirm = wait_for("the region's confirm button", lambda: overlay.find(
            "push button", "确定区域"), 10)
        self.desktop.click(confirm)
        self.dialogs_closed("the region overlay to close")

        self.desktop.click(self.control("窗口"))
        dialog = self.dialog("the window dialog")
        self.choose_window(dialog)
        self.press(dialog, "确定")
        self.dialogs_closed("the window dialog to close")

        captures = self.wait_saved("two screen captures", lambda: (
            lambda found: found if len(found) == 2 else None)(
                self.saved_sources("display_capture")))
        crops = [f.get("settings", {}) for c in captures for f in c.get("filters", [])
                 if f.get("id") == "crop_filter"]
        say("screen captures saved: %s, crops %s" % ([c["name"] for c in captures], crops))
        expected = {"left": 200, "top": 150, "right": self.screen_w - 600,
                    "bottom": self.screen_h - 450}
        if len(crops) != 1 or any(crops[0].get(k) != v for k, v in expected.items()):
            raise Failure("the region source's crop is %s, not %s" % (crops, expected))
        windows = self.wait_saved("the window source", lambda: self.saved_sources(
            "window_capture"))
        say("window source saved: %s" % [(w["name"], w["settings"]) for w in windows])
        if WINDOW_TITLE not in json.dumps(windows[0], ensure_ascii=False):
            raise Failure("the window source does not name the chosen window")

    def choose_window(self, dialog):
        combo = wait_for("the window list", lambda: dialog.find("combo box"), 30)
        self.desktop.click(combo)
        def entry():
            found = [item for item in combo.find("list").children()
                     if item.showing() and WINDOW_TITLE in item.name()]
            return found[0] if found else None
        entry = wait_for("the test window in the list", entry, 30)
        self.desktop.click(entry)
        wait_for("the test window chosen", lambda: WINDOW_TITLE in combo.name(), 10)

    def camera_without_device(self):
        before = self.source_rows()
        self.desktop.click(self.control("摄像头"))
        dialog = self.dialog("the camera dialog")

        def both_lists():
            found = dialog.find_all("combo box")
            return found if len(found) == 2 else None
        # Without a device the lists stay empty and no text takes the preview's place.
        lists = wait_for("the camera and frame-size lists", both_lists, 30)
        shown = [c.name() for c in lists if c.name()]
        messages = [l for l in self.labels(dialog) if "~" in l]
        say("camera dialog without a device: lists %r, messages %r" % (shown, messages))
        if shown or messages:
            raise Failure("the camera dialog without a device shows %r" % (shown + messages))
        self.press(dialog, "关闭")
        self.dialogs_closed("the camera dialog to close")
        time.sleep(1)
        if self.source_rows() != before or self.saved_sources("av_capture_input"):
            raise Failure("a camera source was added without a device")

    def check_captures_recording(self, path):
        """The window on top; below it the whole screen at its own size, whose buttons
        strip must look as the screen does."""
        frame = self.frame(path, 1.2)
        shown = frame.share(self.box(20, 20, 180, 130), near(MAGENTA))
        strip = self.box(0, 620, 500, 700)
        screen = self.screen_as_canvas()
        off = frame.difference(screen, strip)
        say("third recording: the window's picture covers %.0f%% of its place; the screen's "
            "buttons strip differs from a screenshot by %.1f" % (shown * 100, off))
        if shown < 0.8:
            raise Failure("the chosen window does not show in the recording")
        if off > 25:
            raise Failure("the whole screen does not show in the recording")

    def screen_as_canvas(self):
        """A screenshot laid on the canvas at its own size, on the frame's scale."""
        shot = os.path.join(self.root, "screen.png")
        self.desktop.screenshot(shot)
        width = self.screen_w * FRAME_W // self.base[0]
        height = self.screen_h * FRAME_H // self.base[1]
        data = subprocess.run(["convert", shot, "-scale", "%dx%d!" % (width, height),
                               "-gravity", "northwest", "-background", "black", "-extent",
                               "%dx%d" % (FRAME_W, FRAME_H), "-depth", "8", "rgb:-"],
                              stdout=subprocess.PIPE, timeout=60).stdout
        return Picture(data)

    # ---- road: scene menu and mixer ---------------------------------------------------

    def switch_scene(self, entry):
        """Picks the scene menu's entry (1 to 4) with the keyboard: the menu is a pop-up
        that stays out of the accessible tree."""
        before = self.visible_x_windows()
        self.desktop.click(self.control("场景"))
        wait_for("the scene menu", lambda: len(self.visible_x_windows()) > len(before), 30)
        self.desktop.key(*(["Down"] * entry + ["Return"]))
        wait_for("the scene menu to close",
                 lambda: len(self.visible_x_windows()) == len(before), 30)

    def mixer(self):
        self.desktop.click(self.control("麦克风"))
        dialog = self.app.wait_window("音频设置", "the mixer dialog", 30)
        strips = wait_for("the mixer's strips to settle", lambda: self.settled_strips(dialog), 30)
        say("mixer strips: %s" % strips)
        return dialog

    @staticmethod
    def settled_strips(dialog):
        """The mute boxes' names once two looks half a second apart agree on them and on
        where they are: just after a scene switch the mixer may still be changing its
        strips, and a box found before that is no longer the one shown."""
        def look():
            return [(n.name(), n.extents()) for n in dialog.find_all("check box")]
        first = look()
        time.sleep(0.5)
        return [name for name, _ in first] if first and look() == first else None

    def close_mixer(self, dialog):
        self.press(dialog, "关闭")
        wait_for("the mixer to close", lambda: not self.app.window("音频设置"), 30)

    def set_mute(self, mute):
        dialog = self.mixer()
        box = wait_for("the desktop audio's mute box", lambda: dialog.find(
            "check box", re.compile(re.escape(DESKTOP_AUDIO))), 30)
        if box.has_state(ATSPI_STATE_CHECKED) != mute:
            self.desktop.click(box)
            wait_for("the mute box to follow", lambda: box.has_state(
                ATSPI_STATE_CHECKED) == mute, 10)
        say("desktop audio %s" % ("muted" if mute else "not muted"))
        return dialog

    def lower_volume(self, dialog):
        slider = wait_for("the desktop audio's volume slider", lambda: dialog.find(
            "slider", re.compile(re.escape(DESKTOP_AUDIO))), 30)
        x, y, w, h = slider.extents()
        # A click sets the slider where it lands: a quarter of the way.
        self.desktop.xdotool("mousemove", x + w // 4, y + h // 2, "click", "1")
        time.sleep(0.5)

    def heard(self, path, band=TONE_BAND):
        level = mean_volume(path, band)
        say("%s: mean level %.1f dB through %s" % (os.path.basename(path), level, band))
        return level

    # ---- road: studio mode ----------------------------------------------------------

    def studio_panel(self):
        return wait_for("the studio-mode panel", lambda: self.main.find(
            "push button", re.compile(r"^(转场|Transition)$")), 60)

    def drag_tbar(self):
        tbar = wait_for("the T-bar", lambda: self.main.find("slider"), 30)
        x, y, w, h = tbar.extents()
        # The handle rests at the left end; dragged to the right end it finishes.
        self.desktop.xdotool("mousemove", x + 6, y + h // 2, "mousedown", "1")
        for step in range(1, 11):
            self.desktop.xdotool("mousemove", x + 6 + (w - 6) * step // 10, y + h // 2)
        self.desktop.xdotool("mouseup", "1")

    def program_phases(self, path):
        """The recording as runs of black and showing picture, in order."""
        size = 16 * 9 * 3
        frames = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-vf",
                                 "fps=4,scale=16:9", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                                stdout=subprocess.PIPE, timeout=120).stdout
        phases = []
        for at in range(0, len(frames) - size + 1, size):
            phase = "black" if sum(frames[at:at + size]) / size < 8 else "picture"
            if not phases or phases[-1] != phase:
                phases.append(phase)
        return phases

    # ---- the road ------------------------------------------------------------

    def run(self):
        self.make_fixtures()
        self.start_helpers()
        self.start_audio()
        self.show_test_window()
        geometry = run_checked(["xdotool", "getdisplaygeometry"], env=self.desktop.env)
        self.screen_w, self.screen_h = (int(v) for v in geometry.split())

        say("== first start")
        self.start_program(1)
        self.log_in_by_typing()
        self.main_window()
        self.pick_activity()
        self.read_canvas_size()
        self.every_source_button()
        self.mixer_and_scene_menu()
        self.close_through_window()
        self.check_saved_current_scene(SCENE_TWO)

        say("== second start, in studio mode")
        self.bind_toggle_hotkey()
        self.start_program(2, ["--studio-mode"])
        self.main_window()
        dialog = self.app.wait_window(ACTIVITY_DIALOG_TITLE, "the activity dialog", 60)
        self.press(dialog, "关闭")
        wait_for("the dialog to close", lambda: not self.app.window(ACTIVITY_DIALOG_TITLE), 30)
        self.studio_mode()
        self.close_through_window()
        self.check_saved_current_scene(SCENE_TWO)
        self.check_studio_mode_saved_off()

    def every_source_button(self):
        self.add_text_images_and_video()
        self.change_picture_by_settings()
        first = self.record(3)
        text_before = self.check_first_recording(first)
        self.check_preview_shows()
        self.loud = self.heard(first)
        if self.loud < -40:
            raise Failure("the tone is not heard in the recording")
        clip_sound = self.heard(first, CLIP_BAND)
        if clip_sound < -40:
            raise Failure("the video file's sound is not in the recording")

        self.delete_picture_and_hide_text()
        self.check_second_recording(self.record(2), text_before)

        self.add_captures()
        self.camera_without_device()

    def mixer_and_scene_menu(self):
        say("== mixer and scene menu")
        self.raise_test_window()
        self.close_mixer(self.set_mute(True))
        third = self.record(2)
        self.check_captures_recording(third)
        if self.heard(third) > -70:
            raise Failure("the muted desktop audio is heard")

        self.switch_scene(2)
        rows = self.source_rows()
        say("scene 2 chosen; its source list: %s" % rows)
        if rows:
            raise Failure("the second scene shows the first scene's sources")
        dialog = self.set_mute(False)
        self.lower_volume(dialog)
        self.close_mixer(dialog)
        fourth = self.record(2)
        brightness = self.frame(fourth, 1.2).brightness()
        quieter = self.heard(fourth)
        say("second scene's recording: mean brightness %.1f" % brightness)
        if brightness > 8:
            raise Failure("the empty second scene does not record black")
        if not -70 < quieter < self.loud - 6:
            raise Failure("the lowered volume gives %.1f dB against %.1f dB" % (
                quieter, self.loud))

    def check_saved_current_scene(self, scene):
        current = self.collection().get("current_scene")
        say("saved current scene: %r" % current)
        if current != scene:
            raise Failure("the saved current scene is %r, not %r" % (current, scene))

    def studio_mode(self):
        """One recording of the program while the preview's scene goes to the program by
        the transition button, a fade, the T-bar and a cut; with the scenes swapping
        places after each, the program alternates between the empty second scene (black)
        and the first."""
        transition = self.studio_panel()
        quick = {n.name(): n for n in self.main.find_all("button menu")}
        say("studio mode: quick transitions %s" % sorted(quick))
        fade = [node for name, node in quick.items()
                if name.endswith("(300ms)") and not re.search("黑|Black", name)]
        cut = [node for name, node in quick.items() if not name.endswith("ms)")]
        if not fade or not cut:
            raise Failure("no fade or cut among the quick transitions %s" % sorted(quick))
        record = self.control("录制")
        before = self.videos()
        self.desktop.click(record)
        self.run_for(record, "recording the program", 1)
        # The preview takes the first scene; the program keeps the empty second one.
        self.switch_scene(1)
        for step in (lambda: self.desktop.click(transition),
                     lambda: self.desktop.click(fade[0]),
                     self.drag_tbar,
                     lambda: self.desktop.click(cut[0])):
            time.sleep(1.5)
            step()
        time.sleep(1.5)
        self.desktop.key(TOGGLE_KEY)
        wait_for("studio mode to end", lambda: not self.main.find(
            "push button", re.compile(r"^(转场|Transition)$")), 30)
        say("studio mode left by the %s hotkey" % TOGGLE_KEY)
        time.sleep(1)
        self.desktop.click(record)
        notice = self.dialog("the recording-saved notice")
        self.press(notice, "关闭")
        self.dialogs_closed("the notice to close")
        made = sorted(self.videos() - before)
        phases = self.program_phases(made[0])
        say("program in the recording: %s" % " > ".join(phases))
        if phases != ["black", "picture", "black", "picture", "black"]:
            raise Failure("transition, fade, T-bar and cut gave %s" % phases)

    def check_studio_mode_saved_off(self):
        global_ini = configparser.RawConfigParser(strict=False)
        global_ini.optionxform = str
        global_ini.read(os.path.join(self.config_dir(), "global.ini"), encoding="utf-8-sig")
        mode = global_ini.get("BasicWindow", "PreviewProgramMode", fallback=None)
        say("saved studio mode: %s" % mode)
        if mode != "false":
            raise Failure("studio mode is saved as %r after leaving it" % mode)


def main():
    return run_road(SourcesRoad, "e2e-road-sources", __doc__.splitlines()[0])


if __name__ == "__main__":
    sys.exit(main())
