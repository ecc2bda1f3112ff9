#!/usr/bin/python3
"""Editing the layout in the preview with the real mouse and keyboard, and a
layout that survives a crash.

A fresh account logs in and adds a text source. In the preview the presenter
uses the pop-up menu's commands, drags a handle to resize, drags to move,
Alt-drags to crop, clicks to select and nudges with the arrow keys. Each
result is read back from the saved scene collection under HOME, written by
the edit itself. Then the layout is edited once more and the program killed
two seconds later; started again it shows the same sources, and the layout it
writes when it closes is the edited one.

Usage: road_editing.py --build BUILD_DIR [--source SOURCE_DIR]
A failure leaves a screenshot and the logs in BUILD_DIR/e2e-road-editing/.
"""

import glob
import json
import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import CanvasMap, Failure, click_at, drag, say, wait_for  # noqa: E402
import presenter_road  # noqa: E402
from presenter_road import ACTIVITY_DIALOG_TITLE, Road  # noqa: E402

# Pop-up menu entries counted from its last one ("设置"), which Up reaches first.
MENU_UPS = {"屏幕居中": 2, "拉升到全屏": 3, "比例适配屏幕": 4, "垂直翻转": 5, "水平翻转": 6,
            "旋转180度": 7, "逆时针旋转 90 度": 8, "顺时针旋转90度": 9}
BOUNDS_STRETCH, BOUNDS_FIT = 1, 2
NUDGE_SAVE_WAIT = 1.5  # seconds: well past the quiet time after the last nudge


class EditingRoad(Road):

    # ---- the saved collection ------------------------------------------------

    def collection_path(self):
        folder = os.path.join(self.desktop.env["XDG_CONFIG_HOME"], "riravarar", "basic",
                              "scenes")
        files = glob.glob(os.path.join(folder, "*.json"))
        if len(files) > 1:
            raise Failure("expected one scene collection in %s, found %s" % (folder, files))
        return files[0] if files else None

    def saved_item(self):
        """The text source's item as the collection file holds it, or None."""
        path = self.collection_path()
        if not path:
            return None
        try:
            with open(path, encoding="utf-8") as text:
                data = json.load(text)
        except (OSError, ValueError):
            return None
        for source in data.get("sources", []):
            if source.get("id") != "scene":
                continue
            for item in source.get("settings", {}).get("items", []):
                if item.get("name") == self.source_name:
                    return item
        return None

    def wait_saved(self, what, check, timeout=10):
        """Waits until the saved item passes check; returns it."""
        last = {}

        def saved():
            self.app.check_alive()
            item = self.saved_item()
            last["item"] = item
            return item if item and check(item) else None
        try:
            item = wait_for(what, saved, timeout, interval=0.2)
        except Failure as error:
            raise Failure("%s; the file holds %s" % (error, summary(last.get("item"))))
        say("saved: %s (%s)" % (what, summary(item)))
        return item

    # ---- the preview ---------------------------------------------------------

    def preview_extents(self):
        preview = self.main.find(name="预览")
        if not preview:
            raise Failure("the main window shows no preview")
        return preview.extents()

    def preview_map(self, canvas):
        extents = self.preview_extents()
        self.canvas = canvas
        self.map = CanvasMap(extents, canvas)
        say("preview at %s, canvas %dx%d, %.3f screen pixels per canvas unit" % (
            extents, canvas[0], canvas[1], self.map.scale))

    def at(self, fx, fy):
        """The screen point of a canvas point given as fractions of the canvas."""
        return self.map.screen(fx * self.canvas[0], fy * self.canvas[1])

    def tolerance(self):
        # A screen pixel is this many canvas units, plus rounding on both sides.
        return 2 * self.map.units_per_pixel() + 1

    def menu_command(self, entry):
        before = self.visible_x_windows()
        x, y, w, h = self.preview_extents()
        click_at(self.desktop, (x + w // 2, y + h // 2), button=3)
        wait_for("the pop-up menu", lambda: len(self.visible_x_windows()) > len(before), 20)
        self.desktop.key(*(["Up"] * MENU_UPS[entry] + ["Return"]))
        say("chose %r in the preview's pop-up menu" % entry)

    # ---- the road --------------------------------------------------------------

    def start_fresh(self):
        self.start_helpers()
        self.start_program(1)
        self.log_in_by_typing()
        self.main_window()
        self.pick_activity()
        rows = self.add_text_source()
        self.source_name = rows[0]
        self.rows = rows
        self.wait_saved("the text source's item", lambda item: True)

    def menu_and_mouse(self):
        # Stretching gives the item the canvas's own size: that is the canvas.
        self.menu_command("拉升到全屏")
        item = self.wait_saved("stretched to the canvas",
                               lambda i: i["bounds_type"] == BOUNDS_STRETCH)
        canvas = (round(item["bounds"]["x"]), round(item["bounds"]["y"]))
        expect(item, {"pos": (0, 0), "rot": 0})
        self.preview_map(canvas)
        tol = self.tolerance()
        W, H = canvas

        drag(self.desktop, self.at(1, 1), self.at(0.6, 0.6))
        item = self.wait_saved("resized by the bottom-right handle",
                               lambda i: near(vec(i["bounds"]), (0.6 * W, 0.6 * H), tol))
        expect(item, {"pos": (0, 0)})
        bounds = vec(item["bounds"])

        drag(self.desktop, self.at(0.3, 0.3), self.at(0.5, 0.4))
        item = self.wait_saved("moved by dragging",
                               lambda i: near(vec(i["pos"]), (0.2 * W, 0.1 * H), tol))
        expect(item, {"bounds": bounds})
        pos = vec(item["pos"])

        right_handle = self.map.screen(pos[0] + bounds[0], pos[1] + bounds[1] / 2)
        drag(self.desktop, right_handle, (right_handle[0] - round(0.15 * W * self.map.scale),
                                          right_handle[1]), held_keys=("alt",))
        item = self.wait_saved("cropped by Alt-dragging the right handle",
                               lambda i: i["crop_right"] > 0)
        expect(item, {"crop_left": 0, "crop_top": 0, "crop_bottom": 0})

        self.menu_command("屏幕居中")
        box = vec(item["bounds"])
        self.wait_saved("centred", lambda i: near(
            vec(i["pos"]), ((W - box[0]) / 2, (H - box[1]) / 2), 1.01))

        for entry, rotation in (("顺时针旋转90度", 90), ("逆时针旋转 90 度", 0),
                                ("旋转180度", 180)):
            self.menu_command(entry)
            self.wait_saved("rotated to %d°" % rotation,
                            lambda i, r=rotation: abs(i["rot"] - r) < 0.01)

        for entry, axis in (("水平翻转", "x"), ("垂直翻转", "y")):
            sign = 1 if item["scale"][axis] > 0 else -1
            self.menu_command(entry)
            item = self.wait_saved("flipped (%s)" % entry,
                                   lambda i, a=axis, s=sign: i["scale"][a] * s < 0)

        self.menu_command("比例适配屏幕")
        item = self.wait_saved("fitted to the canvas", lambda i: i["bounds_type"] == BOUNDS_FIT)
        expect(item, {"pos": (0, 0), "rot": 0, "bounds": (W, H), "scale": (1, 1)})

    def select_and_nudge(self):
        # A click beside the canvas selects nothing: the arrow keys move nothing.
        click_at(self.desktop, self.map.outside_canvas())
        self.desktop.key(*["Right"] * 5)
        time.sleep(NUDGE_SAVE_WAIT)
        expect(self.saved_item(), {"pos": (0, 0)})
        say("nothing selected: five presses of Right moved nothing")

        # A click on the item selects it and gives the preview the keyboard.
        click_at(self.desktop, self.at(0.5, 0.5))
        self.desktop.key(*(["Right"] * 30 + ["Down"] * 10))
        self.wait_saved("nudged by the arrow keys",
                        lambda i: near(vec(i["pos"]), (30, 10), 0.01))

    def crash_and_restart(self):
        W, H = self.canvas
        drag(self.desktop, self.at(0.5, 0.5), self.at(0.3, 0.4))
        item = self.wait_saved("moved once more", lambda i: near(
            vec(i["pos"]), (30 - 0.2 * W, 10 - 0.1 * H), self.tolerance()))
        dragged = vec(item["pos"])
        self.desktop.key("Left", "Left", "Left")
        edited_at = time.monotonic()
        item = self.wait_saved("nudged left three times", lambda i: near(
            vec(i["pos"]), (dragged[0] - 3, dragged[1]), 0.01), 2)
        time.sleep(max(0.0, 2.0 - (time.monotonic() - edited_at)))
        say("killing the program (SIGKILL) two seconds after the last edit")
        os.kill(self.app.process.pid, signal.SIGKILL)
        wait_for("the program to die", lambda: self.app.process.proc.poll() is not None, 30)
        self.app.process.stop()
        self.desktop.processes.remove(self.app.process)
        after_kill = self.saved_item()
        if after_kill != item:
            raise Failure("after the kill the file holds %s" % summary(after_kill))

        say("== start again after the crash")
        self.start_program(2)
        self.main_window()
        dialog = self.app.wait_window(ACTIVITY_DIALOG_TITLE, "the activity dialog", 60)
        self.desktop.click(dialog.find("push button", "关闭"))
        wait_for("the dialog to close", lambda: not self.app.window(ACTIVITY_DIALOG_TITLE), 30)
        rows = self.source_rows()
        say("source list after the restart: %s" % rows)
        if rows != self.rows:
            raise Failure("the source list was %s before the crash" % self.rows)
        self.close_through_window()
        closed = self.saved_item()
        if closed != item:
            raise Failure("closed after the restart, the file holds %s" % summary(closed))
        say("the layout came back and was written unchanged at the close")

    def run(self):
        say("== log in and add a text source")
        self.start_fresh()
        say("== pop-up menu commands, resize, move and crop")
        self.menu_and_mouse()
        say("== click to select, arrow keys to nudge")
        self.select_and_nudge()
        say("== crash two seconds after an edit")
        self.crash_and_restart()


def vec(value):
    if isinstance(value, dict):
        return (value["x"], value["y"])
    return tuple(value)


def near(a, b, tolerance):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def expect(item, values):
    """Fails unless the saved item has the given values (pairs for vectors)."""
    for key, wanted in values.items():
        have = item.get(key) if item else None
        if isinstance(wanted, tuple):
            ok = have is not None and near(vec(have), wanted, 0.01)
        else:
            ok = have is not None and abs(have - wanted) < 0.01
        if not ok:
            raise Failure("saved %s is %s, expected %s; item: %s" % (key, have, wanted,
                                                                     summary(item)))


def summary(item):
    if not item:
        return "no item"
    keys = ("pos", "rot", "scale", "bounds_type", "bounds", "crop_left", "crop_top",
            "crop_right", "crop_bottom")
    return ", ".join("%s=%s" % (k, item.get(k)) for k in keys)


if __name__ == "__main__":
    sys.exit(presenter_road.main(EditingRoad, "road-editing", __doc__))
