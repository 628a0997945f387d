#!/usr/bin/env python3
"""The page of `pxiconf serve` in a real browser.

For every bundled sample: makes a system root and refreshes it, starts `pxiconf serve`, and drives
headless Chromium through the DevTools protocol (over --remote-debugging-pipe, with nothing but
Python's standard library). In the page it

  - clicks a slot of the tree (a real mouse click) and checks the attributes shown against the
    slot's object in `pxiconf show --json`;
  - clicks a lint finding with a line and checks that the file shown marks that line;
  - sets the serial number of a chassis through the edit form and checks the host database
    (`pxiconf show --json`), the command line the page shows, and that the page shows the new
    value after the server told it that the root changed; then sets it on the command line and
    waits for the page to show that too;
  - takes a screenshot (SAMPLE.png in --output).

Exit status 0 when every sample passes, 1 when one fails, 77 (skipped) when there is no Chromium.
Chromium is taken from --chromium, else $CHROMIUM, else PATH.

Usage: serve_browser_test.py --pxiconf PXICONF --samples SAMPLES_DIR --output DIR [--chromium PATH]
"""

import argparse
import base64
import fcntl
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from chromium import find_chromium, headless_flags  # noqa: E402

SKIP = 77


class Failed(Exception):
    pass


def run(args, env, check=True):
    r = subprocess.run(args, capture_output=True, text=True, env=env, timeout=120)
    if check and r.returncode != 0:
        raise Failed("%s: exit %d\n%s%s" % (" ".join(args), r.returncode, r.stdout, r.stderr))
    return r


class Browser:
    """Headless Chromium with the DevTools protocol on two pipes (fd 3 in, fd 4 out), one page."""

    def __init__(self, chromium, scratch):
        # Every end above fd 9, so that none is fd 3 or 4 before the redirections below.
        to_browser = [self.high(fd) for fd in os.pipe()]
        from_browser = [self.high(fd) for fd in os.pipe()]
        profile = tempfile.mkdtemp(prefix="chromium-", dir=scratch)
        flags = headless_flags(profile) + ["--remote-debugging-pipe", "--window-size=1400,1000"]
        r, w = to_browser[0], from_browser[1]
        # The pipes become Chromium's fd 3 and 4 (bash takes redirections of any fd number).
        script = 'exec "$0" "$@" 3<&%d 4>&%d %d<&- %d>&-' % (r, w, r, w)
        self.log = open(os.path.join(scratch, "chromium.log"), "w")
        self.process = subprocess.Popen(["bash", "-c", script, chromium] + flags + ["about:blank"],
                                        pass_fds=(r, w), stdout=self.log, stderr=self.log)
        os.close(r)
        os.close(w)
        self.out, self.inp = to_browser[1], from_browser[0]
        self.buffer = b""
        self.next_id = 0
        self.session = None
        targets = self.call("Target.getTargets")["targetInfos"]
        page = next(t for t in targets if t["type"] == "page")
        self.session = self.call("Target.attachToTarget",
                                 {"targetId": page["targetId"], "flatten": True})["sessionId"]
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": 1400, "height": 1000, "deviceScaleFactor": 1, "mobile": False})

    @staticmethod
    def high(fd):
        moved = fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10)
        os.close(fd)
        return moved

    def call(self, method, params=None, timeout=30):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if self.session and not method.startswith("Target."):
            message["sessionId"] = self.session
        os.write(self.out, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            while b"\0" in self.buffer:
                raw, self.buffer = self.buffer.split(b"\0", 1)
                answer = json.loads(raw)
                if answer.get("id") == self.next_id:
                    if "error" in answer:
                        raise Failed("%s: %s" % (method, answer["error"]))
                    return answer["result"]
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.inp], [], [], left)[0]:
                raise Failed("Chromium did not answer %s" % method)
            chunk = os.read(self.inp, 1 << 20)
            if not chunk:
                raise Failed("Chromium ended (see chromium.log)")
            self.buffer += chunk

    def eval(self, expression):
        r = self.call("Runtime.evaluate", {"expression": expression, "awaitPromise": True,
                                           "returnByValue": True})
        if "exceptionDetails" in r:
            raise Failed("in the page: %s\n%s" % (r["exceptionDetails"].get("text"), expression))
        return r["result"].get("value")

    def wait_for(self, expression, what, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.eval(expression):
                return
            time.sleep(0.05)
        raise Failed("the page did not get there: " + what)

    def click(self, selector):
        """A real mouse click in the middle of the element."""
        box = self.eval("(() => { const e = document.querySelector(%s); if (!e) return null;"
                        " e.scrollIntoView({block: 'center'}); const r = e.getBoundingClientRect();"
                        " return [r.x + r.width / 2, r.y + r.height / 2]; })()" % json.dumps(selector))
        if not box:
            raise Failed("nothing to click: " + selector)
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", {"type": kind, "x": box[0], "y": box[1],
                                                   "button": "left", "clickCount": 1})

    def close(self):
        try:
            self.call("Browser.close", timeout=5)
        except Failed:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.out)
        os.close(self.inp)
        self.log.close()


class Served:
    """pxiconf serve on a root, until closed."""

    def __init__(self, pxiconf, root, env):
        self.process = subprocess.Popen([pxiconf, "--root", root, "serve", "--port", "0"],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                                        text=True)
        self.url = None
        for _ in range(5):
            line = self.process.stdout.readline()
            if line.strip().startswith("http://127.0.0.1:"):
                self.url = line.strip()
                break
        if not self.url:
            self.close()
            raise Failed("pxiconf serve printed no URL: %s" % self.process.stderr.read())

    def close(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
        self.process.communicate(timeout=20)
        if self.process.returncode != 0:
            raise Failed("pxiconf serve ended with exit status %d" % self.process.returncode)


def scalars(obj):
    return {k: v for k, v in obj.items()
            if not isinstance(v, dict) and not (isinstance(v, list) and v and
                                                 isinstance(v[0], (dict, list)))}


def check_sample(browser, pxiconf, samples, sample, scratch, output):
    env = dict(os.environ, PXICONF_SAMPLES=samples)
    env.pop("KOPXIE_SYSTEM_ROOT", None)
    root = os.path.join(scratch, sample)
    run([pxiconf, "init", root, "--sample", sample], env)
    run([pxiconf, "--root", root, "refresh"], env)
    show = json.loads(run([pxiconf, "--root", root, "show", "--json"], env).stdout)
    served = Served(pxiconf, root, env)
    try:
        browser.call("Page.navigate", {"url": served.url})
        browser.wait_for("document.body && document.body.dataset.ready === '1' && "
                         "Number(document.body.dataset.loads) >= 1", "the page loaded")
        problem = browser.eval("document.getElementById('problem').hidden ? '' : "
                               "document.getElementById('problem').textContent")
        if problem:
            raise Failed("the page shows a problem: " + problem)

        # A slot: the one with a module if there is one.
        slots = [s for c in show["system"]["chassis"] for s in c["slots"]]
        if not slots:
            raise Failed("the sample has no slot")
        slot = next((s for s in slots if s["moduleModel"]), slots[0])
        browser.click('.node[data-kind="slot"][data-key="slot:%s"]' % slot["id"])
        shown = browser.eval(
            "Object.fromEntries([...document.querySelectorAll('#attributes tr')].map("
            "(tr) => [tr.dataset.attr, JSON.parse(tr.querySelector('td').dataset.json)]))")
        if shown != scalars(slot):
            raise Failed("slot %s: the page shows %s, show --json says %s"
                         % (slot["number"], json.dumps(shown), json.dumps(scalars(slot))))

        # A lint finding with a line: the file is shown with that line marked.
        lint = json.loads(run([pxiconf, "--root", root, "lint", "--json"], env,
                              check=False).stdout)
        finding = next((f for f in lint["findings"] if f["line"]), None)
        if finding:
            browser.click('#tabs button[data-tab="lint"]')
            browser.click("#lint-findings li a")
            browser.wait_for("!!document.querySelector('#lint-file li.marked')",
                             "the file of a lint finding shown")
            marked = browser.eval("[document.getElementById('lint-file-name').textContent,"
                                  " document.querySelector('#lint-file li.marked').id]")
            if marked != [finding["file"], "lint-file-%d" % finding["line"]]:
                raise Failed("lint finding %s:%d: the page marks %s"
                             % (finding["file"], finding["line"], marked))

        # One edit through the form: the serial number of the first chassis.
        chassis = show["system"]["chassis"][0]
        which = "@" + chassis["slotPathKey"] if chassis["number"] is None else str(chassis["number"])
        serial = "SN-" + sample.upper()
        browser.click('#tabs button[data-tab="edits"]')
        commands = browser.eval("Number(document.body.dataset.commands || 0)")
        loads = browser.eval("Number(document.body.dataset.loads)")
        browser.eval("(() => { const f = document.getElementById('form-set').elements;"
                     " f.chassis.value = %s; f.field.value = 'serial'; f.value.value = %s; })()"
                     % (json.dumps(which), json.dumps(serial)))
        browser.click('#form-set button[type="submit"]')
        browser.wait_for("Number(document.body.dataset.commands || 0) > %d" % commands,
                         "the edit's answer shown")
        line = browser.eval("document.getElementById('command-line').textContent")
        if line != "$ pxiconf set %s serial %s" % (which, serial):
            raise Failed("the page shows the command as %r" % line)
        answer = browser.eval("document.getElementById('command-output').textContent")
        if "the expert accepted the edit" not in answer:
            raise Failed("the edit was not accepted:\n" + answer)
        after = json.loads(run([pxiconf, "--root", root, "show", "--json"], env).stdout)
        stored = next(c for c in after["system"]["chassis"] if c["id"] == chassis["id"])
        if stored["serialNumber"] != serial:
            raise Failed("the host database holds serial %r after the edit" % stored["serialNumber"])
        browser.wait_for("Number(document.body.dataset.loads) > %d" % loads,
                         "the page shown again after the edit")
        browser.click('.node[data-kind="chassis"][data-key="chassis:%s"]' % chassis["id"])
        # A load that the page's polling began before the edit was stored may be the one that
        # ended last: the new serial shows with the load after it.
        shown = ("JSON.parse(document.querySelector("
                 "'#attributes tr[data-attr=serialNumber] td').dataset.json)")
        try:
            browser.wait_for("%s === %s" % (shown, json.dumps(serial)), "the edit shown")
        except Failed:
            raise Failed("the page shows serial %r after the edit" % browser.eval(shown))
        # Another command on the command line: the page follows by itself.
        run([pxiconf, "--root", root, "set", which, "serial", serial + "-CLI"], env)
        browser.wait_for("JSON.parse(document.querySelector("
                         "'#attributes tr[data-attr=serialNumber] td').dataset.json) === %s"
                         % json.dumps(serial + "-CLI"), "the command line's edit shown")

        browser.click('.node[data-kind="slot"][data-key="slot:%s"]' % slot["id"])
        browser.click('#tabs button[data-tab="pictures"]')
        browser.wait_for("[...document.querySelectorAll('#tab-pictures img')].every("
                         "(i) => i.complete && i.naturalWidth > 0)", "the pictures drawn")
        browser.eval("window.scrollTo(0, 0)")
        shot = browser.call("Page.captureScreenshot", {"format": "png"})
        with open(os.path.join(output, sample + ".png"), "wb") as f:
            f.write(base64.b64decode(shot["data"]))
    finally:
        served.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pxiconf", required=True)
    parser.add_argument("--samples", required=True)
    parser.add_argument("--output", required=True, help="the folder of the screenshots")
    parser.add_argument("--chromium")
    args = parser.parse_args()

    chromium = find_chromium(args.chromium, Failed)
    if not chromium:
        print("SKIP: no Chromium (install Debian's chromium package, or set CHROMIUM)")
        return SKIP
    os.makedirs(args.output, exist_ok=True)
    scratch = tempfile.mkdtemp(prefix="pxiconf-serve-")
    failed = False
    browser = None
    try:
        browser = Browser(chromium, scratch)
        for sample in sorted(n for n in os.listdir(args.samples)
                             if os.path.isdir(os.path.join(args.samples, n))):
            try:
                check_sample(browser, args.pxiconf, args.samples, sample, scratch, args.output)
                print("%s: fine (%s.png)" % (sample, sample))
            except Failed as e:
                print("%s: FAIL: %s" % (sample, e))
                failed = True
    finally:
        if browser:
            browser.close()
        shutil.rmtree(scratch, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failed as e:
        print("FAIL: %s" % e)
        sys.exit(1)
