#!/usr/bin/python3
"""The real program against a platform that floods its comment poll.

A fresh account logs in by typing and picks an activity; from then on every
comment poll is answered with hundreds of MiB of comments, chunked, without a
length. The window must keep answering (the accessibility bus, served by the
window's thread, within a second) and the process must stay small. Checked
outside the program: /proc/<pid>/status and the stand-in's log, which tells
how much of each flood the program took before it hung up.

Usage: platform_flood.py --build BUILD_DIR [--source SOURCE_DIR]
A failure leaves a screenshot and the logs in BUILD_DIR/e2e-platform-flood/.
"""

import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Failure, say, wait_for  # noqa: E402
from presenter_road import Road, main  # noqa: E402

FLOOD_MIB = 500
WATCH_SECONDS = 20
MAX_RSS_MB = 250
MAX_ANSWER_SECONDS = 1.0
# The program's cap plus what the socket buffers hold when it hangs up.
MAX_TAKEN_BYTES = 16 * 1024 * 1024

FLOOD_LINE = re.compile(r"^standin: flood (sent whole|cut by the client) after (\d+) bytes$")


def resident_mb(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    raise Failure("no VmRSS for process %d" % pid)


class FloodRoad(Road):
    def __init__(self, build, source, root, keep):
        super().__init__(build, source, root, keep,
                         standin_args=["--comment-flood", str(FLOOD_MIB)])

    def floods(self):
        """(outcome, bytes) of every flood answered so far, from the stand-in's log."""
        standin = next(p for p in self.desktop.processes if p.name == "platform-standin")
        with open(standin.log_path, errors="replace") as log:
            return [(m.group(1), int(m.group(2)))
                    for m in map(FLOOD_LINE.match, log.read().splitlines()) if m]

    def answer_seconds(self):
        """How long the window takes to tell its buttons' names."""
        started = time.monotonic()
        self.control("开始直播").name()
        return time.monotonic() - started

    def watch_the_flood(self):
        pid = self.app.process.pid
        say("resident before the flood: %.0f MB" % resident_mb(pid))
        wait_for("the first flood to end", self.floods, 60)
        worst_rss, worst_answer = 0.0, 0.0
        deadline = time.monotonic() + WATCH_SECONDS
        while time.monotonic() < deadline:
            self.app.check_alive()
            worst_rss = max(worst_rss, resident_mb(pid))
            worst_answer = max(worst_answer, self.answer_seconds())
            time.sleep(0.25)
        floods = self.floods()
        taken = max(size for _, size in floods)
        say("%d floods answered, at most %.1f MiB taken of one; resident at most %.0f MB; "
            "the window answered within %.2f s" % (len(floods), taken / 1048576.0, worst_rss,
                                                  worst_answer))
        if any(outcome == "sent whole" for outcome, _ in floods):
            raise Failure("the program read a whole flood of %d MiB" % FLOOD_MIB)
        if len(floods) < 3:
            raise Failure("the program stopped polling: %d floods" % len(floods))
        if taken > MAX_TAKEN_BYTES:
            raise Failure("the program took %d bytes of one flood" % taken)
        if worst_rss > MAX_RSS_MB:
            raise Failure("the program grew to %.0f MB" % worst_rss)
        if worst_answer > MAX_ANSWER_SECONDS:
            raise Failure("the window took %.2f s to answer" % worst_answer)

    def run(self):
        self.start_helpers()
        self.start_program(1)
        self.log_in_by_typing()
        self.main_window()
        say("main window shown")
        # Choosing the activity starts the comment polls, each one flooded.
        self.pick_activity()
        self.watch_the_flood()


if __name__ == "__main__":
    sys.exit(main(FloodRoad, "platform-flood", __doc__))
