#!/usr/bin/python3
"""Measures the real kiv-studio as a presenter runs it and prints ratios.

The program runs under its own X server, logged in through the platform
stand-in with the preview shown, the way the end-to-end suite starts it. The
profile is set to 720p30, x264 veryfast 2500 kb/s CBR and AAC after the
activity dialog (choosing an activity rewrites the encoder preset). Printed:

- recording: the program's CPU per second of recorded video against the
  ffmpeg command line encoding the same clip with the same settings beside
  it on other cores, the cores swapped halfway;
- the preview: the graphics thread's share of a core with the main window
  shown against unmapped (as a minimised window is);
- repeated frames counted in the recorded file, and the frames the program
  counted as missed for rendering lag (from its log);
- optionally the start-up to the shown main window with a collection of
  4 scenes of 250 sources against an empty one (medians of several starts),
  and the main window's opening of that collection (its profiler's time for
  it, logged as the program ends) against a bare JSON parse of the same file
  by bench_json_parse.

Usage: bench_presenter.py --build BUILD_DIR [--seconds 60] [--startup-runs 5]
       [--program-cores 4,5] [--ffmpeg-cores 6,7] [--helper-cores 2,3] [--only startup]
Traces of a failure are left in BUILD_DIR/bench-presenter/.
"""

import argparse
import glob
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from desktop import Failure, run_checked, say, wait_for  # noqa: E402
from presenter_road import Road, run_built_road  # noqa: E402

WIDTH, HEIGHT, FPS = 1280, 720, 30
VIDEO_KBPS, AUDIO_KBPS, PRESET = 2500, 160, "veryfast"
CLIP_SECONDS = 20
STARTUP_SCENES, STARTUP_ITEMS = 4, 250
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


def repeated_frames(path):
    """Decoded frames identical to the one before, and all decoded frames."""
    out = run_checked(["ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-f", "framemd5",
                       "-"], timeout=600)
    hashes = [line.rsplit(",", 1)[1].strip() for line in out.splitlines()
              if line and not line.startswith("#")]
    repeats = sum(1 for a, b in zip(hashes, hashes[1:]) if a == b)
    return repeats, len(hashes)


def video_seconds(path):
    out = run_checked(["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets",
                       "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", path])
    return int(out.strip().split(",")[0] or 0) / FPS


class Bench(Road):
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

    # ---- set-up --------------------------------------------------------------

    def make_clip(self):
        self.clip = os.path.join(self.root, "clip.mkv")
        run_checked(["taskset", "-c", self.args.helper_cores, "ffmpeg", "-v", "error",
                     "-f", "lavfi", "-i", "testsrc2=size=%dx%d:rate=%d" % (WIDTH, HEIGHT, FPS),
                     "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                     "-t", str(CLIP_SECONDS), "-c:v", "libx264", "-preset", "fast", "-crf",
                     "18", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k", self.clip],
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
        section("Video", "BaseCX=%d" % WIDTH, "BaseCY=%d" % HEIGHT, "OutputCX=%d" % WIDTH,
                "OutputCY=%d" % HEIGHT, "FPSType=0", "FPSCommon=%d" % FPS)
        section("AdvOut", "Encoder=kiv_x264", "RecEncoder=none", "RecType=Standard",
                "RecFormat=mkv", "Rescale=false", "RecTracks=1", "TrackIndex=1",
                "Track1Bitrate=%d" % AUDIO_KBPS, "RecFilePath=" + self.videos())
        with open(os.path.join(folder, "streamEncoder.json"), "w") as out:
            json.dump({"bitrate": VIDEO_KBPS, "keyint_sec": 2, "preset": PRESET,
                       "rate_control": "CBR"}, out)
        say("profile set to %dx%d at %d fps, x264 %s %d kb/s CBR, AAC %d kb/s" % (
            WIDTH, HEIGHT, FPS, PRESET, VIDEO_KBPS, AUDIO_KBPS))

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

    def put_clip_in_scene(self):
        """Puts the clip, looping, at the top of the current scene."""
        path = self.collection_path()
        with open(path, encoding="utf-8") as text:
            data = json.load(text)
        scene = data.get("current_scene") or data.get("current_program_scene")
        scenes = [s for s in data.get("sources", []) if s.get("id") == "scene"]
        target = next((s for s in scenes if s.get("name") == scene), scenes[0])
        data["sources"].append({"id": "ffmpeg_source", "name": "bench clip", "settings": {
            "local_file": self.clip, "is_local_file": True, "looping": True}})
        target.setdefault("settings", {}).setdefault("items", []).append(
            {"name": "bench clip", "visible": True})
        with open(path, "w", encoding="utf-8") as out:
            json.dump(data, out)
        say("the clip plays in scene %r" % target.get("name"))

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

    def measure_preview(self, seconds=5):
        """The process's CPU and the graphics thread's with the window shown and
        unmapped: the difference is what the preview costs."""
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
        shown = shares()
        # Without a window manager an unmapped window stands for a minimised one.
        windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                                 env=self.desktop.env, stdout=subprocess.PIPE,
                                 timeout=60).stdout.split()
        for window in windows:
            self.desktop.xdotool("windowunmap", window.decode())
        time.sleep(1)
        hidden = shares()
        for window in windows:
            self.desktop.xdotool("windowmap", window.decode())
        time.sleep(1)
        self.report("preview at %dx%d: the program uses %.3f of a core shown, %.3f unmapped: "
                    "the preview costs %.3f of a core" % (WIDTH, HEIGHT, shown[0], hidden[0],
                                                          shown[0] - hidden[0]))
        if task:
            self.report("  of which the graphics thread: %.3f shown, %.3f unmapped: "
                        "the preview costs it %.3f of a core (goal: at most 0.05)" % (
                            shown[1], hidden[1], shown[1] - hidden[1]))
        else:
            self.report("  no thread is named after the graphics thread: %s" %
                        sorted(set(thread_names(pid).values())))
        self.report("  and the main thread (painting the pictures): %.3f shown, %.3f unmapped" %
                    (shown[2], hidden[2]))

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
        seconds = self.args.seconds
        pid = self.app.process.pid
        record = self.control("录制")
        beside_file = os.path.join(self.root, "beside.mkv")
        beside = self.start_ffmpeg(beside_file, seconds)
        self.desktop.click(record)
        wait_for("the recording to start", lambda: self.running_seconds(record) is not None, 60)
        start = time.monotonic()
        program_cpu = cpu_seconds(pid)
        ffmpeg_cpu = cpu_seconds(beside.pid)
        time.sleep(seconds / 2)
        pin(pid, self.args.ffmpeg_cores)
        pin(beside.pid, self.args.program_cores)
        say("cores swapped after %.0f s" % (time.monotonic() - start))
        time.sleep(max(0.0, start + seconds - time.monotonic()))
        program_cpu = cpu_seconds(pid) - program_cpu
        ffmpeg_cpu_end = self.ffmpeg_cpu_at_end(beside)
        ffmpeg_cpu = ffmpeg_cpu_end - ffmpeg_cpu
        self.desktop.click(record)
        notice = wait_for("the recording-saved notice", self.other_window, 120)
        self.desktop.click(notice.find("push button", "关闭"))
        pin(pid, self.args.program_cores)
        files = sorted(glob.glob(os.path.join(self.videos(), "*")))
        if not files:
            raise Failure("no recording in %s" % self.videos())
        program_out = video_seconds(files[-1])
        ffmpeg_out = video_seconds(beside_file)
        ratio = (program_cpu / program_out) / (ffmpeg_cpu / ffmpeg_out)
        self.report("recording %d s: program %.2f CPU s for %.1f s of video, ffmpeg %.2f CPU s "
                    "for %.1f s: ratio %.2f" % (seconds, program_cpu, program_out, ffmpeg_cpu,
                                                ffmpeg_out, ratio))
        repeats, frames = repeated_frames(files[-1])
        self.report("recorded file: %d of %d frames repeat the one before (%.2f %%)" % (
            repeats, frames, 100.0 * repeats / max(1, frames)))

    def ffmpeg_cpu_at_end(self, beside):
        """The command line's CPU time once it has finished its seconds."""
        try:
            value = cpu_seconds(beside.pid)
        except OSError:
            value = 0.0
        deadline = time.monotonic() + 30
        while beside.running() and time.monotonic() < deadline:
            try:
                value = cpu_seconds(beside.pid)
            except OSError:
                break
            time.sleep(0.2)
        return value

    def report_missed_frames(self):
        logs = os.path.join(self.desktop.env["XDG_CONFIG_HOME"], "riravarar", "logs")
        text = ""
        for path in sorted(glob.glob(os.path.join(logs, "*"))):
            with open(path, errors="replace") as log:
                text += log.read()
        found = re.findall(r"[^\n]*(?:rendering lag|missed)[^\n]*", text)
        self.report("statistics' missed frames (log): %s" % (found[-1].strip() if found else
                                                             "not in the log"))

    def measure_startup(self):
        runs = self.args.startup_runs
        if runs <= 0:
            return
        path = self.collection_path()
        with open(path, encoding="utf-8") as text:
            original = text.read()
        timings, loads = {}, {}
        for label, content in (("empty", empty_collection(original)),
                               ("4 x 250", big_collection(original))):
            times, loads[label] = [], []
            for run in range(runs):
                with open(path, "w", encoding="utf-8") as out:
                    out.write(content)
                began = time.monotonic()
                self.start_program(100 + len(times) + (0 if label == "empty" else runs))
                self.main_window()
                times.append(time.monotonic() - began)
                log = self.app.process.log_path
                self.close_activity_dialog()
                self.close_through_window()
                loads[label].append(load_milliseconds(log))
            timings[label] = statistics.median(times)
            say("start-up with the %s collection: %s s; opening it: %s ms" % (
                label, ", ".join("%.2f" % t for t in times),
                ", ".join("%.1f" % ms for ms in loads[label])))
        parse_ms, first_parse_ms = self.bare_parse_milliseconds(path, big_collection(original),
                                                                runs)
        with open(path, "w", encoding="utf-8") as out:
            out.write(original)
        self.report("start-up to the shown main window, medians of %d: %.2f s with 4 x 250, "
                    "%.2f s empty: ratio %.2f (goal: at most 1.1)" % (
                        runs, timings["4 x 250"], timings["empty"],
                        timings["4 x 250"] / timings["empty"]))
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

    def bare_parse_milliseconds(self, path, content, runs):
        """Medians of the parse tool reading the same file on the program's cores:
        parses repeated in one process, and the first parse of fresh processes."""
        with open(path, "w", encoding="utf-8") as out:
            out.write(content)
        tool = os.path.join(self.build, "bin", "bench_json_parse")

        def parse(count):
            out = run_checked(["taskset", "-c", self.args.program_cores, tool, path, str(count)])
            found = re.search(r"median_parse_ms=([\d.]+)", out)
            if not found:
                raise Failure("no median from %s: %s" % (tool, out))
            return float(found.group(1))
        repeated = parse(runs)
        first = statistics.median(parse(1) for _ in range(runs))
        return repeated, first

    # ---- the run ---------------------------------------------------------------

    def run(self):
        self.finished_logs = []
        self.start_helpers()
        pin(os.getpid(), self.args.helper_cores)
        for process in self.desktop.processes:
            pin(process.pid, self.args.helper_cores)
        say("== first start: log in and pick the activity")
        self.start_program(1)
        self.log_in_by_typing()
        self.main_window()
        self.pick_activity()
        self.close_through_window()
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
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    keep = os.path.join(build, "bench-presenter")
    shutil.rmtree(keep, ignore_errors=True)
    os.makedirs(keep)
    root = tempfile.mkdtemp(prefix="kiv-bench-")
    return run_built_road(Bench(build, os.path.abspath(args.source), root, keep, args), keep, root)


if __name__ == "__main__":
    sys.exit(main())
