"""A private desktop for driving the real program: an X server, a session
bus with an unlocked keyring, the accessibility bus, and the helpers a run
needs (the platform stand-in, an RTMP server). Every process is started in a
session of its own and stopped by its id: TERM, then KILL."""

import json
import os
import re
import signal
import socket
import subprocess
import sys
import time
import urllib.request

import dbus

ATSPI_STATE_SHOWING = 25
ATSPI_STATE_CHECKED = 4


def say(text):
    print(time.strftime("%H:%M:%S"), text, flush=True)


class Failure(Exception):
    pass


def wait_for(what, check, timeout=60.0, interval=0.25):
    """Polls check() until it returns something true; returns that value."""
    deadline = time.monotonic() + timeout
    last_error = ""
    while True:
        try:
            value = check()
        except dbus.DBusException as error:
            # Windows come and go while they are looked at: look again.
            value, last_error = None, " (last: %s)" % error.get_dbus_message()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out after %.0f s waiting for %s%s" % (timeout, what, last_error))
        time.sleep(interval)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Process:
    """A helper process in its own session, its output in a log file."""

    def __init__(self, name, argv, env, log_dir, stdin=None, stdout=None, cwd=None,
                 pass_fds=()):
        self.name = name
        self.log_path = os.path.join(log_dir, name + ".log")
        self.log = open(self.log_path, "ab")
        self.proc = subprocess.Popen(
            argv, env=env, cwd=cwd, start_new_session=True, pass_fds=pass_fds,
            stdin=subprocess.PIPE if stdin is not None else subprocess.DEVNULL,
            stdout=stdout if stdout is not None else self.log, stderr=self.log)
        if stdin is not None:
            self.proc.stdin.write(stdin)
            self.proc.stdin.close()
        self.pid = self.proc.pid

    def running(self):
        return self.proc.poll() is None

    def stop(self, grace=5.0):
        """TERM to the process's own group (it and what it started), KILL after grace."""
        if self.proc.poll() is None:
            self._signal(signal.SIGTERM)
            try:
                self.proc.wait(grace)
            except subprocess.TimeoutExpired:
                self._signal(signal.SIGKILL)
                self.proc.wait(grace)
        else:
            # The leader is gone; what it started may still run in its group.
            self._signal(signal.SIGKILL)
        self.log.close()
        return self.proc.returncode

    def _signal(self, sig):
        try:
            os.killpg(self.pid, sig)
        except ProcessLookupError:
            pass


class Desktop:
    """Xvfb, a session bus, gnome-keyring and the accessibility bus."""

    def __init__(self, root, log_dir):
        self.root = root
        self.log_dir = log_dir
        self.processes = []
        self.home = os.path.join(root, "home")
        self.env = self._base_env()
        self.screen = "1280x800x24"

    def _base_env(self):
        runtime = os.path.join(self.root, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_RUNTIME_DIR": runtime,
            "LANG": "zh_CN.UTF-8",
            "LC_ALL": "C.UTF-8",
            "LANGUAGE": "zh_CN",
            "TMPDIR": os.path.join(self.root, "tmp"),
        }
        for key in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "TMPDIR"):
            os.makedirs(env[key], exist_ok=True)
        return env

    def start(self, name, argv, **kwargs):
        process = Process(name, argv, kwargs.pop("env", self.env), self.log_dir, **kwargs)
        self.processes.append(process)
        return process

    def stop_all(self):
        for process in reversed(self.processes):
            process.stop()
        self.processes = []

    def open(self):
        self._start_x()
        self._start_session_bus()
        self._start_keyring()
        self._start_accessibility()

    def _start_x(self):
        read_end, write_end = os.pipe()
        self.start("xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                            self.screen, "-nolisten", "tcp", "-noreset"],
                   pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number.isdigit():
            raise Failure("Xvfb did not report its display")
        self.env["DISPLAY"] = ":" + number
        say("X server on display :%s" % number)

    def _start_session_bus(self):
        bus = self.start("session-bus", ["dbus-daemon", "--session", "--nofork",
                                         "--print-address=1"], stdout=subprocess.PIPE)
        address = bus.proc.stdout.readline().decode().strip()
        if not address:
            raise Failure("the session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        self.session_bus = dbus.bus.BusConnection(address)

    def _name_owned(self, bus, name):
        return bool(bus.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                      "org.freedesktop.DBus", "NameHasOwner", "s", (name,)))

    def _start_keyring(self):
        self.start("keyring", ["gnome-keyring-daemon", "--foreground", "--unlock",
                               "--components=secrets"], stdin=b"e2e-keyring\n")
        wait_for("the keyring on the session bus",
                 lambda: self._name_owned(self.session_bus, "org.freedesktop.secrets"), 30)

    def _start_accessibility(self):
        self.start("a11y-bus", ["/usr/libexec/at-spi-bus-launcher"])

        def address():
            if not self._name_owned(self.session_bus, "org.a11y.Bus"):
                return None
            return str(self.session_bus.call_blocking(
                "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", "", ()))
        bus_address = wait_for("the accessibility bus", address, 30)
        # Qt joins the accessibility bus reliably only through the root window's property.
        subprocess.run(["xprop", "-root", "-f", "AT_SPI_BUS", "8s", "-set", "AT_SPI_BUS",
                        bus_address], env=self.env, check=True)
        self.a11y = dbus.bus.BusConnection(bus_address)

    def keyring_items(self):
        """Every item of the keyring as (attributes, secret text)."""
        service = "org.freedesktop.secrets"
        root = "/org/freedesktop/secrets"
        bus = self.session_bus

        def call(path, interface, method, signature="", args=()):
            return bus.call_blocking(service, path, interface, method, signature, args,
                                     timeout=20)
        _, session = call(root, "org.freedesktop.Secret.Service", "OpenSession", "sv",
                          ("plain", dbus.String("", variant_level=1)))
        items = []
        collections = call(root, "org.freedesktop.DBus.Properties", "Get", "ss",
                           ("org.freedesktop.Secret.Service", "Collections"))
        for collection in collections:
            for item in call(collection, "org.freedesktop.DBus.Properties", "Get", "ss",
                             ("org.freedesktop.Secret.Collection", "Items")):
                attributes = call(item, "org.freedesktop.DBus.Properties", "Get", "ss",
                                  ("org.freedesktop.Secret.Item", "Attributes"))
                secret = call(item, "org.freedesktop.Secret.Item", "GetSecret", "o",
                              (session,))
                items.append(({str(k): str(v) for k, v in attributes.items()},
                              bytes(secret[2]).decode(errors="replace")))
        return items

    # ---- input -------------------------------------------------------------

    def xdotool(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env, check=True,
                       timeout=60)

    def click(self, node):
        x, y, w, h = node.extents()
        if w <= 0 or h <= 0:
            raise Failure("%s has no area on screen" % node)
        # No --sync: it waits for a motion that never comes when the pointer
        # already rests on the spot (a second click on the same button).
        self.xdotool("mousemove", x + w // 2, y + h // 2, "click", "1")

    def type_text(self, text):
        self.xdotool("type", "--delay", "40", text)

    def key(self, *keys):
        self.xdotool("key", "--delay", "40", *keys)

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.env, timeout=60)


class Node:
    """One object on the accessibility bus."""

    def __init__(self, bus, name, path):
        self.bus, self.bus_name, self.path = bus, name, path

    def _call(self, interface, method, signature="", args=()):
        return self.bus.call_blocking(self.bus_name, self.path, interface, method,
                                      signature, args, timeout=20)

    def _prop(self, interface, prop):
        return self._call("org.freedesktop.DBus.Properties", "Get", "ss", (interface, prop))

    def children(self):
        try:
            return [Node(self.bus, str(n), str(p))
                    for n, p in self._call("org.a11y.atspi.Accessible", "GetChildren")]
        except dbus.DBusException:
            return []

    def role(self):
        return str(self._call("org.a11y.atspi.Accessible", "GetRoleName"))

    def name(self):
        return str(self._prop("org.a11y.atspi.Accessible", "Name"))

    def has_state(self, state):
        words = self._call("org.a11y.atspi.Accessible", "GetState")
        return bool(int(words[state // 32]) & (1 << (state % 32)))

    def showing(self):
        try:
            return self.has_state(ATSPI_STATE_SHOWING)
        except dbus.DBusException:
            return False

    def extents(self):
        return tuple(int(v) for v in self._call("org.a11y.atspi.Component", "GetExtents",
                                                 "u", (0,)))

    def text(self):
        return str(self._call("org.a11y.atspi.Text", "GetText", "ii", (0, -1)))

    def __repr__(self):
        try:
            return "%s %r" % (self.role(), self.name())
        except dbus.DBusException:
            return "gone object"

    def walk(self, depth=0, max_depth=40):
        """Showing descendants, depth first."""
        for child in self.children():
            try:
                if not child.showing():
                    continue
                yield child
                if depth < max_depth and child.role() not in ("list", "table", "tree table"):
                    yield from child.walk(depth + 1, max_depth)
            except dbus.DBusException:
                continue

    def find_all(self, role=None, name=None):
        found = []
        for node in self.walk():
            try:
                if role and node.role() != role:
                    continue
                if name is not None and not name_matches(node.name(), name):
                    continue
                found.append(node)
            except dbus.DBusException:
                continue
        return found

    def find(self, role=None, name=None):
        found = self.find_all(role, name)
        return found[0] if found else None

    def dump(self, indent=0, out=None, max_depth=12):
        out = out if out is not None else []
        for child in self.children():
            try:
                out.append("%s%s%s" % ("  " * indent, child,
                                       "" if child.showing() else " (hidden)"))
                if indent < max_depth and child.showing():
                    child.dump(indent + 1, out, max_depth)
            except dbus.DBusException:
                continue
        return out


def name_matches(actual, wanted):
    if isinstance(wanted, re.Pattern):
        return bool(wanted.search(actual))
    return actual == wanted


class App:
    """The program under test: its process and its accessible windows."""

    def __init__(self, desktop, argv, cwd, env, log_name):
        self.desktop = desktop
        self.process = desktop.start(log_name, argv, cwd=cwd, env=env)

    def node(self):
        bus = self.desktop.a11y
        registry = Node(bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root")
        for app in registry.children():
            try:
                pid = bus.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                        "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                        "s", (app.bus_name,))
            except dbus.DBusException:
                continue
            if int(pid) == self.process.pid:
                return Node(bus, app.bus_name, "/org/a11y/atspi/accessible/root")
        return None

    def windows(self):
        """Showing top-level windows as (title, node)."""
        app = self.node()
        if not app:
            return []
        result = []
        for window in app.children():
            try:
                if window.showing():
                    result.append((window.name(), window))
            except dbus.DBusException:
                continue
        return result

    def window(self, title):
        for name, node in self.windows():
            if name_matches(name, title):
                return node
        return None

    def wait_window(self, title, what, timeout=90):
        self.check_alive()
        return wait_for(what, lambda: self.check_alive() and self.window(title), timeout)

    def check_alive(self):
        if not self.process.running():
            raise Failure("the program ended (status %s)" % self.process.proc.returncode)
        return True

    def describe(self):
        lines = []
        for name, window in self.windows():
            lines.append("window %r:" % name)
            lines.extend("  " + line for line in window.dump())
        return "\n".join(lines)


def run_checked(argv, env=None, timeout=120):
    done = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=timeout)
    if done.returncode != 0:
        raise Failure("%s failed: %s" % (argv[0], done.stderr.decode(errors="replace")[-400:]))
    return done.stdout.decode(errors="replace")



# ---- helpers appended for the session roads ----------------------------------

def node_beside(window, label_name, role="text"):
    """The node of role on the same row as the label named label_name, right of it:
    form rows pair a label with the field it names."""
    label = window.find("label", label_name)
    if not label:
        return None
    lx, ly, lw, lh = label.extents()
    middle = ly + lh // 2
    candidates = []
    for node in window.find_all(role):
        x, y, w, h = node.extents()
        if x >= lx + lw and y <= middle <= y + h:
            candidates.append((x, node))
    return min(candidates, key=lambda c: c[0])[1] if candidates else None


class PlatformStandin:
    """The platform stand-in. It keeps its port across a stop and a start, so that
    the program's configured address reaches it again; its log holds one line per
    request ("standin: METHOD PATH"). Given the program's config.ini, it points the
    program's platform addresses at itself."""

    def __init__(self, desktop, source, rtmp_address, config=None):
        self.desktop, self.source, self.rtmp_address = desktop, source, rtmp_address
        self.config = config
        self.process = None
        self.port = 0
        self.address = None

    def start(self):
        script = os.path.join(self.source, "tools", "platform-standin.py")
        argv = ["/usr/bin/python3", script, "--port", str(self.port), "--rtmp", self.rtmp_address,
                "--watch-pid", str(os.getpid())]
        if self.config:
            argv += ["--config", self.config]
        self.process = self.desktop.start("platform-standin", argv, stdout=subprocess.PIPE)
        line = self.process.proc.stdout.readline().decode().strip()
        match = re.match(r"^listening on (http://127\.0\.0\.1:(\d+)/)$", line)
        if not match:
            raise Failure("the platform stand-in did not start: %r" % line)
        self.address, self.port = match.group(1), int(match.group(2))
        say("platform stand-in at %s" % self.address)

    def stop(self):
        """Takes the platform off the network: its port refuses connections."""
        self.process.stop()
        self.desktop.processes.remove(self.process)
        self.process = None
        say("platform stand-in stopped")

    def requests(self):
        try:
            with open(os.path.join(self.desktop.log_dir, "platform-standin.log"),
                      errors="replace") as log:
                return [line.split(" ", 1)[1].strip() for line in log
                        if line.startswith("standin: ")]
        except OSError:
            return []

    def post(self, path, data):
        request = urllib.request.Request(self.address + path, json.dumps(data).encode(),
                                         {"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=10) as answer:
            return json.loads(answer.read().decode())


if __name__ == "__main__":
    sys.exit("a module of the end-to-end suite")


# ---- the preview: canvas points on screen, mouse drags ---------------------

PREVIEW_EDGE = 10  # device pixels the main window leaves around the drawn canvas


class CanvasMap:
    """Maps canvas points to screen points for the preview's rectangle, the
    way the main window fits the canvas into it (centred, aspect kept)."""

    def __init__(self, extents, canvas):
        self.left, self.top, width, height = extents
        base_w, base_h = canvas
        target_w, target_h = width - 2 * PREVIEW_EDGE, height - 2 * PREVIEW_EDGE
        if target_w / target_h > base_w / base_h:
            self.scale = target_h / base_h
            drawn_w, drawn_h = int(target_h * base_w / base_h), target_h
        else:
            self.scale = target_w / base_w
            drawn_w, drawn_h = target_w, int(target_w * base_h / base_w)
        self.x = target_w // 2 - drawn_w // 2 + PREVIEW_EDGE
        self.y = target_h // 2 - drawn_h // 2 + PREVIEW_EDGE

    def screen(self, cx, cy):
        return (round(self.left + self.x + cx * self.scale),
                round(self.top + self.y + cy * self.scale))

    def outside_canvas(self):
        """A point of the preview beside the drawn canvas."""
        return self.left + PREVIEW_EDGE // 2, self.top + PREVIEW_EDGE // 2

    def units_per_pixel(self):
        return 1.0 / self.scale


def drag(desktop, start, end, held_keys=(), steps=4):
    """Presses the left button at start, moves in steps to end and releases,
    with held_keys (xdotool names, e.g. "alt") down the whole time."""
    chain = []
    for key in held_keys:
        chain += ["keydown", key]
    chain += ["mousemove", start[0], start[1], "sleep", "0.15", "mousedown", "1"]
    for step in range(1, steps + 1):
        x = start[0] + (end[0] - start[0]) * step // steps
        y = start[1] + (end[1] - start[1]) * step // steps
        chain += ["sleep", "0.08", "mousemove", x, y]
    chain += ["sleep", "0.15", "mouseup", "1"]
    for key in reversed(held_keys):
        chain += ["keyup", key]
    desktop.xdotool(*chain)


def click_at(desktop, point, button=1):
    desktop.xdotool("mousemove", point[0], point[1], "sleep", "0.1", "click", button)
# ---- sound and pictures --------------------------------------------------------

def start_private_pulse(desktop, sink="test"):
    """A PulseAudio server of the desktop's own (its socket under XDG_RUNTIME_DIR)
    with one null sink, the default, whose monitor carries what is played into it.
    Microphones read a silent null source, so that only the sink is heard."""
    server = desktop.start("pulseaudio", [
        "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
        "--load=module-native-protocol-unix",
        "--load=module-null-sink sink_name=%s" % sink,
        "--load=module-null-source source_name=silence"])

    def ready():
        if not server.running():
            raise Failure("pulseaudio ended; see %s" % server.log_path)
        return subprocess.run(["pactl", "info"], env=desktop.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0
    wait_for("the PulseAudio server", ready, 30)
    for command in (["set-default-sink", sink], ["set-default-source", "silence"]):
        run_checked(["pactl"] + command, env=desktop.env)
    return sink


def scaled_frame(source_arguments, width, height, what, env=None):
    """One frame of an ffmpeg input, scaled, as RGB bytes."""
    done = subprocess.run(["ffmpeg", "-v", "error"] + source_arguments +
                          ["-frames:v", "1", "-vf", "scale=%d:%d" % (width, height),
                           "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120, env=env)
    if done.returncode != 0 or len(done.stdout) != width * height * 3:
        raise Failure("no frame of %s: %s" % (what, done.stderr.decode(errors="replace")[-300:]))
    return done.stdout


def video_frame(path, seconds, width, height):
    """The frame shown at seconds into a recording, scaled, as RGB bytes."""
    return scaled_frame(["-ss", "%.2f" % seconds, "-i", path], width, height,
                        "%s at %.2f s" % (path, seconds))


def screen_area(desktop, left, top, area_w, area_h, width, height):
    """What the X server shows in a rectangle of the screen, scaled, as RGB bytes."""
    return scaled_frame(["-f", "x11grab", "-video_size", "%dx%d" % (area_w, area_h),
                         "-i", "%s+%d,%d" % (desktop.env["DISPLAY"], left, top)],
                        width, height, "the screen at %d,%d" % (left, top), env=desktop.env)


def mean_volume(path, band="", input_arguments=None, env=None):
    """The mean level of a recording's sound in dB (volumedetect), of the frequencies
    the filters in band let through when given; input_arguments read another input."""
    arguments = input_arguments or ["-i", path]
    done = subprocess.run(["ffmpeg", "-nostats"] + arguments +
                          ["-vn", "-af", band + ("," if band else "") + "volumedetect",
                           "-f", "null", "-"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=120, env=env)
    match = re.search(r"mean_volume: (-?[\d.]+|-inf) dB", done.stderr.decode(errors="replace"))
    if not match:
        raise Failure("no sound level for %s" % path)
    return float(match.group(1)) if match.group(1) != "-inf" else -200.0
