#!/usr/bin/python3
"""Measures the real kiv-studio as a presenter runs it and prints ratios.

The program runs under its own X server, logged in through the platform
stand-in with the preview shown, the way the end-to-end suite starts it. The
profile is set to 720p30, x264 veryfast 2500 kb/s CBR and AAC after the
activity dialog (choosing an activity rewrites the encoder preset). Printed:

- recording: the program's CPU against the ffmpeg command line encoding the
  same clip with the same settings beside it on other cores, both in real time
  over the same window of wall time, the cores swapped halfway (or every
  --swap-seconds, each side on each pair of cores half of the time), and
  the ratio in each phase between swaps; with --window-unmapped the main
  window is unmapped (as minimised) while the recording is measured;
- the preview: the program's share of a core, and its graphics and main
  threads', with the main window shown against unmapped (as a minimised
  window is), alternating over several rounds: medians of the differences;
- repeated frames counted in the recorded file, and the frames the program
  counted as missed for rendering lag (from its log); the clip carries its
  frame number in a strip of blocks, so that a repeated or left-out frame is
  read from the file itself, whatever the encoder made of it;
- optionally the start-up to the shown main window with a collection of
  4 scenes of 250 sources against an empty one (medians of several starts,
  the two collections taking turns),
  and the main window's opening of that collection (its profiler's time for
  it, logged as the program ends) against a bare JSON parse of the same file
  by bench_json_parse.

With --scenario 1080p: the profile at 1920x1080 30 fps, a scene with a
whole-screen capture, a region capture and the playing 1080p clip; the
recording starts, the stream to nginx-rtmp a few seconds later, both run for
--seconds. Printed per file (the recording and what nginx received): frames
repeating the clip frame before, overall and in the first seconds after each
output started, new frames in each second, and the frames the program counted
as missed meanwhile. --burner adds a busy loop on each of the program's cores.

Usage: bench_presenter.py --build BUILD_DIR [--seconds 60] [--startup-runs 5]
       [--program-cores 4,5] [--ffmpeg-cores 6,7] [--helper-cores 2,3] [--only startup]
       [--scenario 720p|1080p] [--burner] [--swap-seconds 5] [--window-unmapped]
Traces of a failure are left in BUILD_DIR/bench-presenter/.
"""

import argparse
import glob
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from desktop import Failure, run_checked, say, start_private_pulse, wait_for  # noqa: E402
from presenter_road import START_LIVE, STREAM_KEY, Road, run_built_road  # noqa: E402

WIDTH, HEIGHT, FPS = 1280, 720, 30
VIDEO_KBPS, AUDIO_KBPS, PRESET = 2500, 160, "veryfast"
CLIP_SECONDS = 20
# The clip carries its frame number in a strip of black or white blocks at its top.
STRIP_BITS, STRIP_HEIGHT = 12, 80
STARTUP_SCENES, STARTUP_ITEMS = 4, 250
# Seconds an output runs before and after the measured window.
RECORD_SETTLE_SECONDS = 3
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid, task=None):
    """User and system time of a process (or one of its threads), in seconds."""
    path = "/proc/%d/task/%d/stat" % (pid, task) if task else "/proc/%d/stat" % pid
    with open(path) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def thread_names(pid):
    names = {}
    for folder in glob.glob("/proc/%d/task/*" % pid):
        try:
            with open(os.path.join(folder, "comm")) as comm:
                names[int(os.path.basename(folder))] = comm.read().strip()
        except OSError:
            continue
    return names


def graphics_thread(pid):
    """The engine's graphics thread, found by its name."""
    for task, name in thread_names(pid).items():
        if "graph" in name.lower():
            return task
    return None


def pin(pid, cores):
    """Moves every thread of a running process onto cores."""
    run_checked(["taskset", "-a", "-p", "-c", cores, str(pid)])


def clip_numbers(path, box):
    """The clip's frame number shown in each decoded frame, read from the strip of
    STRIP_BITS black or white blocks the clip carries at box (x, y, w, h)."""
    x, y, w, h = box
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-vf",
                          "crop=%d:%d:%d:%d,scale=%d:1:flags=area,format=gray" % (
                              w, max(2, h // 2), x, y + h // 4, STRIP_BITS),
                          "-fps_mode", "passthrough", "-f", "rawvideo", "-"], stdout=subprocess.PIPE, timeout=600,
                         check=True).stdout
    return [sum(1 << bit for bit in range(STRIP_BITS) if out[at + bit] > 127)
            for at in range(0, len(out) - STRIP_BITS + 1, STRIP_BITS)]


def repeats_and_skips(numbers, length):
    """Per frame: 1 when it shows the same clip frame as the one before, and the
    number of clip frames left out before it (the clip loops after length)."""
    repeats, skips = [0], [0]
    for before, now in zip(numbers, numbers[1:]):
        repeats.append(int(now == before))
        skips.append(0 if now == before else (now - before - 1) % length)
    return repeats, skips


def repeated_frames(path, box, length):
    """Frames repeating the clip frame before, frames of the clip left out, all
    decoded frames, and where the first repeats are (file frame: clip frame)."""
    numbers = clip_numbers(path, box)
    repeats, skips = repeats_and_skips(numbers, length)
    where = ["%d:%d" % (i, numbers[i]) for i, repeated in enumerate(repeats) if repeated]
    return sum(repeats), sum(skips), len(repeats), where[:10]


def video_seconds(path):
    out = run_checked(["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets",
                       "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", path])
    return int(out.strip().split(",")[0] or 0) / FPS


def encoded_shape(path):
    """What an encode produced, stream by stream: codec, picture size, or sound
    channels and sample rate."""
    out = run_checked(["ffprobe", "-v", "error", "-show_entries",
                       "stream=codec_type,codec_name,width,height,channels,sample_rate",
                       "-of", "compact=p=0:nk=1", path])
    return sorted(line.strip("|") for line in out.splitlines() if line.strip())


class Bench(Road):
    width, height = WIDTH, HEIGHT

    def __init__(self, build, source, root, keep, args):
        super().__init__(build, source, root, keep)
        self.args = args
        self.results = []

    def start_program(self, run):
        super().start_program(run)
        pin(self.app.process.pid, self.args.program_cores)

    def report(self, text):
        self.results.append(text)
        say(text)

    def strip_box(self):
        """Where the clip's number strip lies on the canvas: the clip fills it."""
        return 0, 0, self.width, STRIP_HEIGHT

    # ---- set-up --------------------------------------------------------------

    def make_clip(self):
        self.clip = os.path.join(self.root, "clip.mkv")
        bits = "255*mod(floor(N/pow(2,floor(X*%d/W))),2)" % STRIP_BITS
        run_checked(["taskset", "-c", self.args.helper_cores, "ffmpeg", "-v", "error",
                     "-f", "lavfi", "-i", "testsrc2=size=%dx%d:rate=%d" % (
                         self.width, self.height, FPS),
                     "-f", "lavfi", "-i", "color=c=black:size=%dx%d:rate=%d" % (
                         self.width, STRIP_HEIGHT, FPS),
                     "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                     "-filter_complex", "[1:v]format=gray,geq=lum='%s',format=yuv420p[s];"
                     "[0:v][s]overlay=0:0:shortest=1[v]" % bits, "-map", "[v]", "-map", "2:a",
                     "-frames:v", str(CLIP_SECONDS * FPS), "-fps_mode", "passthrough",
                     "-t", str(CLIP_SECONDS), "-c:v", "libx264", "-preset", "fast", "-crf",
                     "18", "-pix_fmt", "yuv420p", "-ac", "2", "-c:a", "aac", "-b:a", "192k",
                     self.clip],
                    timeout=600)

    def profile_dir(self):
        pattern = os.path.join(self.desktop.env["XDG_CONFIG_HOME"], "riravarar", "basic",
                               "profiles", "*", "basic.ini")
        found = glob.glob(pattern)
        if len(found) != 1:
            raise Failure("expected one profile, found %s" % found)
        return os.path.dirname(found[0])

    def set_profile(self):
        folder = self.profile_dir()
        ini = os.path.join(folder, "basic.ini")
        ini_set = os.path.join(self.source, "tools", "ini-set.py")

        def section(name, *pairs):
            run_checked(["/usr/bin/python3", ini_set, ini, name] + list(pairs))
        section("Output", "Mode=Advanced")
        section("Video", "BaseCX=%d" % self.width, "BaseCY=%d" % self.height,
                "OutputCX=%d" % self.width, "OutputCY=%d" % self.height, "FPSType=0",
                "FPSCommon=%d" % FPS)
        section("AdvOut", "Encoder=kiv_x264", "RecEncoder=none", "RecType=Standard",
                "RecFormat=mkv", "Rescale=false", "RecTracks=1", "TrackIndex=1",
                "Track1Bitrate=%d" % AUDIO_KBPS, "RecFilePath=" + self.videos())
        with open(os.path.join(folder, "streamEncoder.json"), "w") as out:
            json.dump({"bitrate": VIDEO_KBPS, "keyint_sec": 2, "preset": PRESET,
                       "rate_control": "CBR"}, out)
        say("profile set to %dx%d at %d fps, x264 %s %d kb/s CBR, AAC %d kb/s" % (
            self.width, self.height, FPS, PRESET, VIDEO_KBPS, AUDIO_KBPS))

    def videos(self):
        folder = os.path.join(self.desktop.home, "Videos")
        os.makedirs(folder, exist_ok=True)
        return folder

    def collection_path(self):
        folder = os.path.join(self.desktop.env["XDG_CONFIG_HOME"], "riravarar", "basic",
                              "scenes")
        found = glob.glob(os.path.join(folder, "*.json"))
        if len(found) != 1:
            raise Failure("expected one scene collection in %s, found %s" % (folder, found))
        return found[0]

    def clip_source(self):
        return {"id": "ffmpeg_source", "name": "bench clip", "settings": {
            "local_file": self.clip, "is_local_file": True, "looping": True}}

    def add_to_current_scene(self, sources, items):
        """Adds sources to the saved collection and items for them, in order from
        the bottom, to its current scene; returns the scene's name."""
        path = self.collection_path()
        with open(path, encoding="utf-8") as text:
            data = json.load(text)
        scene = data.get("current_scene") or data.get("current_program_scene")
        scenes = [s for s in data.get("sources", []) if s.get("id") == "scene"]
        target = next((s for s in scenes if s.get("name") == scene), scenes[0])
        data["sources"] += sources
        target.setdefault("settings", {}).setdefault("items", []).extend(items)
        with open(path, "w", encoding="utf-8") as out:
            json.dump(data, out)
        return target.get("name")

    def put_clip_in_scene(self):
        """Puts the clip, looping, at the top of the current scene."""
        scene = self.add_to_current_scene([self.clip_source()],
                                          [{"name": "bench clip", "visible": True}])
        say("the clip plays in scene %r" % scene)

    def start_logged_in(self, run):
        """A start with the remembered login; the activity dialog is closed unchanged."""
        self.start_program(run)
        self.main_window()
        self.close_activity_dialog()

    def close_activity_dialog(self):
        dialog = self.app.wait_window("设置", "the activity dialog", 60)
        self.desktop.click(dialog.find("push button", "关闭"))
        wait_for("the dialog to close", lambda: not self.app.window("设置"), 30)

    # ---- measures ------------------------------------------------------------

    def shown_windows(self):
        """The program's windows now shown. Without a window manager an
        unmapped window stands for a minimised one."""
        return subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                               str(self.app.process.pid)], env=self.desktop.env,
                              stdout=subprocess.PIPE, timeout=60).stdout.split()

    def set_mapped(self, windows, mapped):
        if not windows:
            return
        for window in windows:
            self.desktop.xdotool("windowmap" if mapped else "windowunmap", window.decode())
        time.sleep(1)

    def measure_preview(self, seconds=8, rounds=3):
        """The process's CPU and its graphics and main threads' with the window
        shown and unmapped, alternating for several rounds: the median of the
        differences is what the preview costs, so that one noisy window does
        not decide it."""
        pid = self.app.process.pid
        task = graphics_thread(pid)

        def shares():
            """The process's, the graphics thread's and the main thread's shares."""
            def now():
                return (cpu_seconds(pid), cpu_seconds(pid, task) if task else 0.0,
                        cpu_seconds(pid, pid))
            before = now()
            start = time.monotonic()
            time.sleep(seconds)
            spent = time.monotonic() - start
            return [(after - was) / spent for after, was in zip(now(), before)]

        windows = self.shown_windows()
        shown, hidden = [], []
        for _ in range(rounds):
            shown.append(shares())
            self.set_mapped(windows, False)
            hidden.append(shares())
            self.set_mapped(windows, True)

        def figures(index):
            """Medians of the shown and unmapped shares and of their differences."""
            return (statistics.median(s[index] for s in shown),
                    statistics.median(h[index] for h in hidden),
                    statistics.median(s[index] - h[index] for s, h in zip(shown, hidden)))
        rounds_said = "medians of %d rounds of %d s" % (rounds, seconds)
        self.report("preview at %dx%d (%s): the program uses %.3f of a core shown, %.3f "
                    "unmapped: the preview costs %.3f of a core (goal: at most 0.05)" % (
                        (WIDTH, HEIGHT, rounds_said) + figures(0)))
        self.report("  preview cost per round: %s" % ", ".join(
            "%.3f" % (s[0] - h[0]) for s, h in zip(shown, hidden)))
        if task:
            self.report("  of which the graphics thread: %.3f shown, %.3f unmapped: "
                        "the preview costs it %.3f of a core" % figures(1))
        else:
            self.report("  no thread is named after the graphics thread: %s" %
                        sorted(set(thread_names(pid).values())))
        self.report("  and the main thread (painting the pictures): %.3f shown, %.3f unmapped: "
                    "the preview costs it %.3f" % figures(2))

    def start_ffmpeg(self, output, seconds):
        argv = ["taskset", "-c", self.args.ffmpeg_cores, "ffmpeg", "-v", "error", "-y", "-re",
                "-stream_loop", "-1", "-i", self.clip, "-t", str(seconds),
                "-c:v", "libx264", "-preset", PRESET, "-b:v", "%dk" % VIDEO_KBPS,
                "-minrate", "%dk" % VIDEO_KBPS, "-maxrate", "%dk" % VIDEO_KBPS,
                "-bufsize", "%dk" % VIDEO_KBPS, "-x264-params", "nal-hrd=cbr",
                "-g", str(2 * FPS), "-pix_fmt", "yuv420p",
                "-c:a", "aac", "-b:a", "%dk" % AUDIO_KBPS, output]
        return self.desktop.start("ffmpeg-beside", argv)

    def measure_recording(self):
        """Both sides encode in real time, so their CPU is compared over one and
        the same window of wall time, the command line running on past both of
        its ends: neither side's start or final flush falls inside it."""
        seconds = self.args.seconds
        pid = self.app.process.pid
        record = self.control("录制")
        beside_file = os.path.join(self.root, "beside.mkv")
        beside = self.start_ffmpeg(beside_file, seconds + 2 * RECORD_SETTLE_SECONDS + 30)
        self.desktop.click(record)
        wait_for("the recording to start", lambda: self.running_seconds(record) is not None, 60)
        recording_from = time.monotonic()
        hidden = self.shown_windows() if self.args.window_unmapped else []
        self.set_mapped(hidden, False)
        time.sleep(RECORD_SETTLE_SECONDS)
        start = time.monotonic()
        program_cpu = cpu_seconds(pid)
        ffmpeg_cpu = cpu_seconds(beside.pid)
        threads = self.thread_cpu()
        swaps = self.swap_cores_until(start + seconds, pid, beside.pid)
        self.report_thread_cpu(threads, self.thread_cpu(), time.monotonic() - start,
                               "while recording (ffmpeg beside: %.2f)" % (
                                   (cpu_seconds(beside.pid) - ffmpeg_cpu) /
                                   (time.monotonic() - start)))
        program_cpu = cpu_seconds(pid) - program_cpu
        ffmpeg_cpu = cpu_seconds(beside.pid) - ffmpeg_cpu
        window = time.monotonic() - start
        if not beside.running():
            raise Failure("the ffmpeg command line ended inside the measured window")
        self.set_mapped(hidden, True)
        self.desktop.click(record)
        recorded_for = time.monotonic() - recording_from
        notice = wait_for("the recording-saved notice", self.other_window, 120)
        self.desktop.click(notice.find("push button", "关闭"))
        pin(pid, self.args.program_cores)
        os.kill(beside.pid, signal.SIGINT)
        wait_for("the ffmpeg command line to end", lambda: not beside.running(), 60)
        files = sorted(glob.glob(os.path.join(self.videos(), "*")))
        if not files:
            raise Failure("no recording in %s" % self.videos())
        program_out = video_seconds(files[-1])
        # The ratio compares like with like only when both made the same streams
        # (the program records stereo sound, so the clip carries stereo too).
        shapes = encoded_shape(files[-1]), encoded_shape(beside_file)
        if shapes[0] != shapes[1]:
            raise Failure("the program and the command line encoded different streams: "
                          "%s against %s" % shapes)
        ratio = program_cpu / ffmpeg_cpu
        self.report("recording%s, the same %.1f s of wall time on each side, cores swapped %s: "
                    "program %.2f CPU s, ffmpeg %.2f CPU s: ratio %.2f (goal: at most 1.1); the "
                    "program recorded %.1f s of video in %.1f s" % (
                        " with the main window unmapped" if hidden else "", window,
                        "halfway" if swaps == 1 else "%d times" % swaps, program_cpu,
                        ffmpeg_cpu, ratio, program_out, recorded_for))
        repeats, skips, frames, where = repeated_frames(files[-1], self.strip_box(),
                                                        CLIP_SECONDS * FPS)
        self.report("recorded file: %d of %d frames repeat the clip frame before (%.2f %%), "
                    "%d clip frames left out; repeats at (file frame:clip frame) %s" % (
                        repeats, frames, 100.0 * repeats / max(1, frames), skips,
                        " ".join(where) or "-"))

    def swap_cores_until(self, end, pid, beside_pid):
        """Swaps the two sides' cores halfway, or every --swap-seconds: the cores
        of a shared machine differ in speed, and their difference drifts over
        tens of seconds, which frequent swaps even out. Each side spends half of
        the time on each pair. Returns the number of swaps."""
        start = time.monotonic()
        every = self.args.swap_seconds or (end - start) / 2
        phases = max(2, int(round((end - start) / every)))
        phases += phases % 2
        own = True
        spent = [(cpu_seconds(pid), cpu_seconds(beside_pid))]
        for phase in range(1, phases + 1):
            time.sleep(max(0.0, start + phase * (end - start) / phases - time.monotonic()))
            spent.append((cpu_seconds(pid), cpu_seconds(beside_pid)))
            if phase == phases:
                break
            own = not own
            pin(pid, self.args.program_cores if own else self.args.ffmpeg_cores)
            pin(beside_pid, self.args.ffmpeg_cores if own else self.args.program_cores)
        say("cores swapped %d times" % (phases - 1))
        # Each phase's own ratio shows how far the cores' speeds drift apart.
        self.report("ratio in each phase (the program's cores): " + ", ".join(
            "%.2f (%s)" % ((after[0] - before[0]) / max(1e-6, after[1] - before[1]),
                           self.args.program_cores if phase % 2 == 0 else self.args.ffmpeg_cores)
            for phase, (before, after) in enumerate(zip(spent, spent[1:]))))
        return phases - 1

    def thread_cpu(self):
        """CPU seconds so far per thread name of the program."""
        pid = self.app.process.pid
        spent = {}
        for task, name in thread_names(pid).items():
            try:
                spent[name] = spent.get(name, 0.0) + cpu_seconds(pid, task)
            except OSError:
                continue
        return spent

    def report_thread_cpu(self, before, after, seconds, during):
        shares = sorted(((after[n] - before.get(n, 0.0)) / seconds, n) for n in after)
        self.report(("share of a core per thread name %s: " % during) + ", ".join(
            "%s %.3f" % (name, share) for share, name in reversed(shares) if share >= 0.002))

    def log_text(self):
        logs = os.path.join(self.desktop.env["XDG_CONFIG_HOME"], "riravarar", "logs")
        text = ""
        for path in sorted(glob.glob(os.path.join(logs, "*"))):
            with open(path, errors="replace") as log:
                text += log.read()
        return text

    def report_missed_frames(self):
        found = re.findall(r"[^\n]*(?:rendering lag|missed)[^\n]*", self.log_text())
        self.report("statistics' missed frames (log): %s" % (found[-1].strip() if found else
                                                             "not in the log"))

    def measure_startup(self):
        runs = self.args.startup_runs
        if runs <= 0:
            return
        path = self.collection_path()
        with open(path, encoding="utf-8") as text:
            original = text.read()
        contents = (("empty", empty_collection(original)), ("4 x 250", big_collection(original)))
        times = {label: [] for label, _ in contents}
        loads = {label: [] for label, _ in contents}
        parse_path = os.path.join(self.root, "bare-parse.json")
        with open(parse_path, "w", encoding="utf-8") as out:
            out.write(big_collection(original))
        # A bare parse of the same file right after each start of the big
        # collection, on the same cores: the cores of a shared machine change
        # speed from one second to the next, and the parses are sampled over
        # the same minutes as the openings.
        beside = []
        # The two collections take turns, so that a change in the machine's
        # load over the runs weighs on both alike.
        for run in range(runs):
            for turn, (label, content) in enumerate(contents):
                with open(path, "w", encoding="utf-8") as out:
                    out.write(content)
                began = time.monotonic()
                self.start_program(100 + 2 * run + turn)
                self.wait_start_button()
                times[label].append(time.monotonic() - began)
                self.main_window()
                log = self.app.process.log_path
                self.close_activity_dialog()
                self.close_through_window()
                loads[label].append(load_milliseconds(log))
                if label == "4 x 250":
                    beside.append(self.bare_parse_milliseconds(parse_path, 5))
        timings = {label: statistics.median(times[label]) for label in times}
        for label, _ in contents:
            say("start-up with the %s collection: %s s; opening it: %s ms" % (
                label, ", ".join("%.2f" % t for t in times[label]),
                ", ".join("%.1f" % ms for ms in loads[label])))
        with open(path, "w", encoding="utf-8") as out:
            out.write(original)
        parse_ms = statistics.median(beside)
        first_parse_ms = statistics.median(
            self.bare_parse_milliseconds(parse_path, 1) for _ in range(runs))
        self.report("start-up to the shown main window, medians of %d: %.2f s with 4 x 250, "
                    "%.2f s empty: ratio %.2f (goal: at most 1.1)" % (
                        runs, timings["4 x 250"], timings["empty"],
                        timings["4 x 250"] / timings["empty"]))
        # Each collection's start beside the empty one just before it: a
        # change in the machine's load over the runs cancels out.
        pairs = [big / empty for big, empty in zip(times["4 x 250"], times["empty"])]
        self.report("  the same per pair of neighbouring starts: median ratio %.2f (%s)" % (
            statistics.median(pairs), ", ".join("%.2f" % ratio for ratio in pairs)))
        load_ms = statistics.median(loads["4 x 250"])
        self.report("opening the 4 x 250 collection in the program, medians of %d: %.1f ms "
                    "(empty: %.1f ms), a bare JSON parse of the file: %.1f ms: ratio %.2f "
                    "(goal: at most 3)" % (
                        runs, load_ms, statistics.median(loads["empty"]), parse_ms,
                        load_ms / parse_ms))
        # The program opens its collection once, on a fresh heap: so does a
        # fresh process's first parse, which pays for the new memory too.
        self.report("  the same against a fresh process's first parse of the file: %.1f ms: "
                    "ratio %.2f" % (first_parse_ms, load_ms / first_parse_ms))

    def wait_start_button(self, timeout=120):
        """Returns as soon as a shown window of the program holds the start
        button. Until a window shows, a look costs a few bus calls, so it is
        repeated every 20 ms; the walk stops at the button. Waiting a quarter
        second between whole-window walks put each start on that grid, which
        is coarser than the difference measured."""
        def found():
            self.app.check_alive()
            for _, window in self.app.windows():
                for node in window.walk():
                    if node.role() == "push button" and START_LIVE.match(node.name()):
                        return True
            return False
        wait_for("the main window's start button", found, timeout, interval=0.02)

    def bare_parse_milliseconds(self, path, count):
        """The median of count parses of the file by the parse tool in one
        process, on the program's cores."""
        tool = os.path.join(self.build, "bin", "bench_json_parse")
        out = run_checked(["taskset", "-c", self.args.program_cores, tool, path, str(count)])
        found = re.search(r"median_parse_ms=([\d.]+)", out)
        if not found:
            raise Failure("no median from %s: %s" % (tool, out))
        return float(found.group(1))

    # ---- the run ---------------------------------------------------------------

    def first_start(self):
        """Helpers pinned and a first start to log in and pick the activity."""
        self.finished_logs = []
        self.start_helpers()
        if self.args.sound_server:
            start_private_pulse(self.desktop)
        pin(os.getpid(), self.args.helper_cores)
        for process in self.desktop.processes:
            pin(process.pid, self.args.helper_cores)
        say("== first start: log in and pick the activity")
        self.start_program(1)
        self.log_in_by_typing()
        self.main_window()
        self.pick_activity()
        self.close_through_window()

    def run(self):
        self.first_start()
        if self.args.only == "startup":
            self.measure_startup()
            self.print_results()
            return
        self.make_clip()
        self.set_profile()
        self.put_clip_in_scene()

        say("== second start: the profile as set")
        self.start_logged_in(2)
        time.sleep(3)
        self.measure_preview()
        self.measure_recording()
        self.report_missed_frames()
        self.close_through_window()
        self.measure_startup()
        self.print_results()

    def print_results(self):
        print("\n".join(["", "bench_presenter (load average %s):" % load_average()] +
                        ["  " + line for line in self.results]), flush=True)


class Presenter1080(Bench):
    """1080p30 with a whole-screen capture, a region capture and a playing 1080p clip,
    recording and then, a few seconds later, streaming to nginx-rtmp at once."""

    width, height = 1920, 1080
    SCREEN = "1920x1080x24"
    REGION = {"left": 200, "top": 150, "right": 1920 - 1000, "bottom": 1080 - 700}
    SETTLE_SECONDS, FIRST_SECONDS = 8, 5
    STOP_CUT_FRAMES = 4  # the encoder holds back up to three B-frames

    def __init__(self, build, source, root, keep, args):
        super().__init__(build, source, root, keep, args)
        self.desktop.screen = self.SCREEN
        self.burner = []

    def put_captures_and_clip(self):
        """The whole screen at the bottom, the region over it and the clip, at half
        size, on top, so that each is composed and the clip changes every frame."""
        scene = self.add_to_current_scene([
            {"id": "display_capture", "name": "bench screen", "settings": {"display": 0}},
            {"id": "display_capture", "name": "bench region", "settings": {"display": 0},
             "filters": [{"id": "crop_filter", "name": "crop_filter_name",
                          "settings": dict(self.REGION)}]},
            self.clip_source()], [
            {"name": "bench screen", "visible": True},
            {"name": "bench region", "visible": True, "pos": {"x": 1100, "y": 40}},
            {"name": "bench clip", "visible": True, "pos": {"x": 960, "y": 540},
             "scale": {"x": 0.5, "y": 0.5}}])
        say("scene %r: the whole screen, a region of it and the clip" % scene)

    def start_burner(self):
        """One busy loop per program core, on those cores, at the program's priority."""
        cores = self.args.program_cores.split(",")
        for index, core in enumerate(cores):
            self.burner.append(self.desktop.start("burner-%d" % index, [
                "taskset", "-c", core, "/usr/bin/python3", "-c", "while True: pass"]))
        say("CPU burner: %d busy loops on cores %s" % (len(cores), self.args.program_cores))

    def stop_burner(self):
        for process in self.burner:
            process.stop()
        self.burner = []

    def missed_during(self, kind):
        """The statistics' missed frames between the output's start and its stop,
        and the output's own repeated and skipped frames, read from the log."""
        text = self.log_text()
        started = re.findall(r"output \(%s\): started; .* (\d+) missed" % kind, text)
        stopped = re.findall(r"output \(%s\): (\d+) frames written, (\d+) of them repeated, "
                             r"(\d+) skipped; .* (\d+) missed" % kind, text)
        if not started or not stopped:
            raise Failure("no start or stop line of the %s output in the log" % kind)
        written, repeated, skipped, missed = (int(v) for v in stopped[-1])
        return missed - int(started[-1]), written, repeated, skipped

    def run_outputs(self):
        """Records, starts the stream a few seconds later, stops both; returns the
        seconds from the recording's start to the stream's, and how long each ran."""
        record, live = self.control("录制"), self.control("开始直播")
        self.rtmp.start()
        self.desktop.click(record)
        wait_for("the recording to start", lambda: self.running_seconds(record) is not None, 60)
        recording_began = time.monotonic()
        time.sleep(self.SETTLE_SECONDS)
        self.desktop.click(live)
        stream_began = time.monotonic()
        wait_for("the stream to start", lambda: self.running_seconds(live) is not None, 90)
        before, began = self.thread_cpu(), time.monotonic()
        time.sleep(self.args.seconds)
        self.report_thread_cpu(before, self.thread_cpu(), time.monotonic() - began,
                               "while both outputs ran")
        self.desktop.click(live)
        stream_ended = time.monotonic()
        self.wait_name(live, START_LIVE, "the live button to be idle")
        self.desktop.click(record)
        recording_ended = time.monotonic()
        notice = wait_for("the recording-saved notice", self.other_window, 120)
        self.desktop.click(notice.find("push button", "关闭"))
        self.rtmp.stop()
        return (stream_began - recording_began, recording_ended - recording_began,
                stream_ended - stream_began)

    def strip_box(self):
        """The clip at half size with its top-left corner at the canvas's centre."""
        return self.width // 2, self.height // 2, self.width // 2, STRIP_HEIGHT // 2

    def check_file(self, what, path, seconds, starts, missed):
        """Prints the fps held and the repeated and left-out clip frames of a file,
        overall and in the first seconds after each output started (frame indices),
        and the frame times of the run that show no new picture in the file."""
        numbers = clip_numbers(path, self.strip_box())
        repeats, skips = repeats_and_skips(numbers, CLIP_SECONDS * FPS)
        frames = len(repeats)
        # The clip's sound runs a little past its last picture, which the clip
        # holds meanwhile: a repeat of the clip itself, not of the renderer.
        held_at_loop = sum(1 for number, repeated in zip(numbers, repeats)
                           if repeated and number == CLIP_SECONDS * FPS - 1)
        # The last frames of a file are cut where its output stopped, which is
        # no lag either: counted apart.
        tail = range(max(0, frames - self.STOP_CUT_FRAMES), frames)
        at_stop = sum(repeats[i] + skips[i] for i in tail
                      if not (repeats[i] and numbers[i] == CLIP_SECONDS * FPS - 1))

        def fresh_per_second(first, last):
            return [FPS - sum(repeats[i:i + FPS]) for i in range(first, last - FPS + 1, FPS)]
        fresh = fresh_per_second(0, frames)
        self.report("%s: %d of %d frames repeat the clip frame before (%.2f %%, goal <= 0.5 %%; "
                    "%d where the clip loops), %d clip frames left out; new frames per second: "
                    "median %.0f, lowest %d" % (
                        what, sum(repeats), frames, 100.0 * sum(repeats) / max(1, frames),
                        held_at_loop, sum(skips), statistics.median(fresh) if fresh else 0,
                        min(fresh, default=0)))
        self.report("  new frames in each second: " + " ".join(str(n) for n in fresh))
        where = ["%d:%d>%d" % (i, numbers[i - 1], numbers[i]) for i in range(1, frames)
                 if repeats[i] or skips[i]]
        self.report("  repeats and frames left out at (file frame:clip frame before>after): %s" %
                    (" ".join(where[:12]) or "-"))
        for label, start in starts:
            end = min(frames, start + self.FIRST_SECONDS * FPS)
            self.report("  first %d s after the %s started: %d of %d frames repeated, %d left "
                        "out, lowest %d new frames in a second" % (
                            self.FIRST_SECONDS, label, sum(repeats[start:end]), end - start,
                            sum(skips[start:end]),
                            min(fresh_per_second(start, end), default=0)))
        statistics_missed, written, repeated, skipped = missed
        self.report("  the program: %d frames written, %d repeated and %d skipped by the output; "
                    "%d counted as missed for rendering lag meanwhile" % (
                        written, repeated, skipped, statistics_missed))
        # What the renderer failed to show, read from the file itself: repeats
        # other than the clip's own at its loop, and clip frames left out. The
        # file's length is no measure: the stream's first frames wait for the
        # connection, and the clicks that start and stop an output are late.
        lost = sum(repeats) - held_at_loop + sum(skips) - at_stop
        honest = lost == 0 or statistics_missed > 0
        self.report("  %.0f s run: %d frames repeated or left out in the file (the clip's loop "
                    "and the %d at the file's last %d frames aside) against %d missed in the "
                    "statistics (%.2f): %s" % (
                        seconds, lost, at_stop, self.STOP_CUT_FRAMES, statistics_missed,
                        statistics_missed / max(1, lost),
                        "counted" if honest else "NOT COUNTED (0 lost shown)"))

    def run(self):
        self.first_start()
        self.make_clip()
        self.set_profile()
        self.put_captures_and_clip()

        say("== second start: 1080p, two captures and the clip")
        self.start_logged_in(2)
        time.sleep(3)
        load = "load average %s before the run" % load_average()
        if self.args.burner:
            self.start_burner()
        try:
            stream_after, recording_seconds, stream_seconds = self.run_outputs()
        finally:
            self.stop_burner()
        recording = sorted(glob.glob(os.path.join(self.videos(), "*")))
        stream = os.path.join(self.rtmp.records, STREAM_KEY + ".flv")
        if not recording or not os.path.exists(stream):
            raise Failure("no recording (%s) or no stream record" % recording)
        self.check_file("recorded file", recording[-1], recording_seconds,
                        [("recording", 0), ("stream", int(stream_after * FPS))],
                        self.missed_during("record"))
        self.check_file("streamed file (as nginx recorded it)", stream, stream_seconds,
                        [("stream", 0)],
                        self.missed_during("stream"))
        self.close_through_window()
        print("\n".join(["", "bench_presenter 1080p%s (%s, %s):" % (
            " with a CPU burner on the program's cores" if self.args.burner else "", load,
            "load average %s after" % load_average())] +
            ["  " + line for line in self.results]), flush=True)


def load_average():
    with open("/proc/loadavg") as text:
        return " ".join(text.read().split()[:3])


def load_milliseconds(log_path):
    """The main window's opening of its collection, from the profiler's summary
    the program logs as it ends."""
    with open(log_path, errors="replace") as log:
        found = re.findall(r"KIVBasic::Load: min=([\d.]+) ms", log.read())
    if not found:
        raise Failure("no time for KIVBasic::Load in %s" % log_path)
    return float(found[-1])


def empty_collection(original):
    data = json.loads(original)
    scene = {"id": "scene", "name": "Scene", "settings": {"items": [], "id_counter": 0}}
    data["sources"] = [scene]
    data["current_scene"] = data["current_program_scene"] = "Scene"
    data["scene_order"] = [{"name": "Scene"}]
    return json.dumps(data)


def big_collection(original):
    data = json.loads(original)
    sources, order = [], []
    for scene in range(STARTUP_SCENES):
        names = ["Colour %d-%d" % (scene, i) for i in range(STARTUP_ITEMS)]
        sources += [{"id": "color_source", "name": name,
                     "settings": {"color": 0xff000000 + i * 997, "width": 64, "height": 64}}
                    for i, name in enumerate(names)]
        sources.append({"id": "scene", "name": "Scene %d" % scene, "settings": {
            "id_counter": STARTUP_ITEMS,
            "items": [{"name": name, "id": i + 1, "visible": True,
                       "pos": {"x": (i % 20) * 64, "y": (i // 20) * 64}}
                      for i, name in enumerate(names)]}})
        order.append({"name": "Scene %d" % scene})
    data["sources"] = sources
    data["current_scene"] = data["current_program_scene"] = "Scene 0"
    data["scene_order"] = order
    return json.dumps(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", default=os.path.join(HERE, ".."))
    parser.add_argument("--seconds", type=int, default=60, help="length of the recording")
    parser.add_argument("--startup-runs", type=int, default=5,
                        help="starts per collection for the start-up ratio (0: none)")
    parser.add_argument("--program-cores", default="4,5")
    parser.add_argument("--ffmpeg-cores", default="6,7")
    parser.add_argument("--helper-cores", default="2,3")
    parser.add_argument("--only", choices=["startup"],
                        help="measure only this part (startup: the start-up and opening ratios)")
    parser.add_argument("--scenario", choices=("720p", "1080p"), default="720p",
                        help="1080p: two captures and a clip, recording and streaming")
    parser.add_argument("--swap-seconds", type=float, default=0,
                        help="720p recording: swap the cores this often (0: once, halfway)")
    parser.add_argument("--window-unmapped", action="store_true",
                        help="720p recording: the main window unmapped (minimised) meanwhile")
    parser.add_argument("--burner", action="store_true",
                        help="1080p: a CPU-burning job on the program's cores meanwhile")
    parser.add_argument("--sound-server", action="store_true",
                        help="a private PulseAudio server for the program's audio devices")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    keep = os.path.join(build, "bench-presenter")
    shutil.rmtree(keep, ignore_errors=True)
    os.makedirs(keep)
    root = tempfile.mkdtemp(prefix="kiv-bench-")
    kind = Presenter1080 if args.scenario == "1080p" else Bench
    return run_built_road(kind(build, os.path.abspath(args.source), root, keep, args), keep, root)


if __name__ == "__main__":
    sys.exit(main())
