#!/usr/bin/env python3
"""The pictures of `pxiconf show --svg` in a real browser.

Makes a system root of every bundled sample, and of generated systems whose names are all 64
characters long, writes their pictures with `pxiconf show --svg`, and loads them into headless
Chromium. A script in the page measures every element through the DOM (getBBox) and checks:

  - no two texts overlap;
  - every text lies inside its box (the <rect> that opens each <g class="box"> around it), and
    runs into no other box;
  - boxes side by side in the same box do not overlap;
  - nothing leaves the canvas;
  - a text shortened with an ellipsis carries its full text as its <title>;
  - no number reads 4294967295 (the host's "no value" reads "none").

Exit status 0 when every picture passes, 1 when one fails, 77 (skipped) when there is no
Chromium. Chromium is taken from --chromium, else $CHROMIUM, else PATH.

Usage: svg_layout_test.py --pxiconf PXICONF --samples SAMPLES_DIR [--chromium PATH] [--keep]
"""

import argparse
import html
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from chromium import find_chromium, headless_flags  # noqa: E402

SKIP = 77

# Runs in the page after the pictures: writes a JSON list of findings into #result.
CHECKS_JS = r"""
(function () {
  const TOL = 0.5;
  const findings = [];
  function userBox(el, svg) {
    const b = el.getBBox();
    const m = svg.getScreenCTM().inverse().multiply(el.getScreenCTM());
    const xs = [], ys = [];
    for (const [x, y] of [[b.x, b.y], [b.x + b.width, b.y], [b.x, b.y + b.height],
                          [b.x + b.width, b.y + b.height]]) {
      const p = new DOMPoint(x, y).matrixTransform(m);
      xs.push(p.x);
      ys.push(p.y);
    }
    return {x1: Math.min(...xs), y1: Math.min(...ys), x2: Math.max(...xs), y2: Math.max(...ys)};
  }
  const overlap = (a, b) => Math.min(a.x2, b.x2) - Math.max(a.x1, b.x1) > TOL &&
                            Math.min(a.y2, b.y2) - Math.max(a.y1, b.y1) > TOL;
  const inside = (a, b) => a.x1 >= b.x1 - TOL && a.y1 >= b.y1 - TOL && a.x2 <= b.x2 + TOL &&
                           a.y2 <= b.y2 + TOL;
  const fmt = (b) => `(${b.x1.toFixed(1)},${b.y1.toFixed(1)})-(${b.x2.toFixed(1)},${b.y2.toFixed(1)})`;
  function shown(t) {
    let s = '';
    for (const n of t.childNodes)
      if (n.nodeType === Node.TEXT_NODE) s += n.textContent;
    return s;
  }
  // The rects of the boxes around an element, innermost first.
  function boxesOf(el, svg) {
    const out = [];
    for (let g = el.parentElement; g && g !== svg; g = g.parentElement)
      if (g.tagName === 'g' && g.classList.contains('box') && g.firstElementChild &&
          g.firstElementChild.tagName === 'rect' && g.firstElementChild !== el)
        out.push(g.firstElementChild);
    return out;
  }
  for (const figure of document.querySelectorAll('div.picture')) {
    const name = figure.dataset.name;
    const svg = figure.querySelector('svg');
    const problem = (what) => findings.push(name + ': ' + what);
    if (!svg) {
      problem('no <svg> element');
      continue;
    }
    const canvas = {x1: 0, y1: 0, x2: svg.width.baseVal.value, y2: svg.height.baseVal.value};
    const rects = [...svg.querySelectorAll('rect')].filter((r) => !r.classList.contains('canvas'));
    const rectBox = new Map(rects.map((r) => [r, userBox(r, svg)]));
    const texts = [];
    for (const t of svg.querySelectorAll('text')) {
      const label = JSON.stringify(shown(t));
      const b = userBox(t, svg);
      if (b.x2 - b.x1 <= 0) continue;
      texts.push({el: t, label, b});
      if (/4294967295/.test(shown(t))) problem(`text ${label} shows 4294967295`);
      if (shown(t).includes('\u2026')) {
        const title = t.querySelector('title');
        const full = title ? title.textContent : '';
        const start = shown(t).replace(/\u2026$/, '');
        if (!title || !full.startsWith(start) || full.length <= start.length)
          problem(`shortened text ${label} has no <title> with its full text`);
      }
    }
    for (const el of [...rects, ...svg.querySelectorAll('line'), ...texts.map((t) => t.el)]) {
      const b = rectBox.get(el) || userBox(el, svg);
      if (!inside(b, canvas))
        problem(`<${el.tagName}> ${JSON.stringify(shown(el))} at ${fmt(b)} leaves the canvas ` +
                `${fmt(canvas)}`);
    }
    for (const t of texts) {
      const own = boxesOf(t.el, svg);
      if (own.length && !inside(t.b, rectBox.get(own[0])))
        problem(`text ${t.label} at ${fmt(t.b)} leaves its box ${fmt(rectBox.get(own[0]))}`);
      for (const r of rects)
        if (!own.includes(r) && overlap(t.b, rectBox.get(r)))
          problem(`text ${t.label} at ${fmt(t.b)} runs into a box at ${fmt(rectBox.get(r))}`);
    }
    for (let i = 0; i < texts.length; ++i)
      for (let k = i + 1; k < texts.length; ++k)
        if (overlap(texts[i].b, texts[k].b))
          problem(`texts ${texts[i].label} at ${fmt(texts[i].b)} and ${texts[k].label} at ` +
                  `${fmt(texts[k].b)} overlap`);
    for (let i = 0; i < rects.length; ++i)
      for (let k = i + 1; k < rects.length; ++k) {
        const a = rects[i], z = rects[k];
        if (boxesOf(a, svg)[0] === boxesOf(z, svg)[0] && overlap(rectBox.get(a), rectBox.get(z)))
          problem(`boxes at ${fmt(rectBox.get(a))} and ${fmt(rectBox.get(z))} overlap`);
      }
    figure.dataset.checked = String(texts.length);
  }
  const checked = [...document.querySelectorAll('div.picture')].map((f) => f.dataset.checked);
  document.getElementById('result').textContent = JSON.stringify({findings, checked});
})();
"""

# A long name for each name of a sample: the name, then wide letters up to 64 characters.
LONG_FILLER = " Wide Name WMWMWMWMWMWMWMWMWMWMWMWMWMWMWMWMWMWMWMWMWMWMWMWMWMWMWMWMWM"


def long_name(name):
    return (name + LONG_FILLER)[:64]


def run(args, env=None, check=True):
    r = subprocess.run(args, capture_output=True, text=True, env=env, timeout=300)
    if check and r.returncode != 0:
        raise RuntimeError("%s: exit %d\n%s%s" % (" ".join(args), r.returncode, r.stdout, r.stderr))
    return r


def make_long_names_sample(source, target):
    """A copy of a sample with every model, vendor, serial number and component name 64
    characters long (the same replacement in every file, so that the files still agree), and
    every link width that is not 0 at 16."""
    shutil.copytree(source, target)
    files = []
    for folder, _, names in os.walk(target):
        files += [os.path.join(folder, n) for n in names if n.lower().endswith((".ini", ".txt"))]
    values = set()
    pattern = re.compile(r'^\s*(Model|Vendor|SerialNumber|25[67])\s*=\s*"?([^"\r\n]*?)"?\s*$',
                         re.M)
    for path in files:
        with open(path, encoding="utf-8", errors="surrogateescape") as f:
            values.update(v for _, v in pattern.findall(f.read()) if v.strip())
    for path in files:
        with open(path, encoding="utf-8", errors="surrogateescape") as f:
            text = f.read()
        # Longest first, so that a name inside another name is not replaced on its own.
        for v in sorted(values, key=len, reverse=True):
            text = re.sub(r"(=\s*\"?)" + re.escape(v) + r"(\"?\s*)$",
                          lambda m: m.group(1) + long_name(v) + m.group(2), text, flags=re.M)
        # The widest link widths, for the widest texts of a slot.
        text = re.sub(r"^(\s*\w*LinkWidth\w*\s*=\s*)[1-9]\d*", r"\g<1>16", text, flags=re.M)
        with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
            f.write(text)


def narrow_first_trigger_bus(pxisys):
    """Trigger bus 1 of chassis 1 over its first slot alone; bus 2 takes the others."""
    with open(pxisys, encoding="utf-8") as f:
        text = f.read()
    key = r"(\[Chassis1TriggerBus%d\]\s*\nSlotList\s*=\s*)([0-9,]+)"
    first = re.search(key % 1, text).group(2).split(",")
    text = re.sub(key % 1, lambda m: m.group(1) + first[0], text)
    text = re.sub(key % 2, lambda m: m.group(1) + ",".join(first[1:] + [m.group(2)]), text)
    with open(pxisys, "w", encoding="utf-8") as f:
        f.write(text)


def make_pictures(pxiconf, samples, sample, root, edits=()):
    env = dict(os.environ, PXICONF_SAMPLES=samples)
    env.pop("KOPXIE_SYSTEM_ROOT", None)
    run([pxiconf, "init", root, "--sample", sample], env)
    run([pxiconf, "--root", root, "refresh"], env)
    run([pxiconf, "--root", root, "refresh"], env)
    for edit in edits:
        run([pxiconf, "--root", root] + list(edit), env)
    pictures = os.path.join(root, "pictures")
    run([pxiconf, "--root", root, "show", "--svg", pictures], env)
    return sorted(os.path.join(pictures, n) for n in os.listdir(pictures) if n.endswith(".svg"))


def page_of(svgs):
    parts = ['<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>']
    for path in svgs:
        with open(path, encoding="utf-8") as f:
            text = re.sub(r"^<\?xml[^>]*\?>\s*", "", f.read())
        parts.append('<div class="picture" data-name="%s">%s</div>'
                     % (html.escape(os.path.basename(path)), text))
    parts.append('<pre id="result">not run</pre><script>%s</script></body></html>' % CHECKS_JS)
    return "\n".join(parts)


def check_in_browser(chromium, svgs, scratch, label):
    page = os.path.join(scratch, label + ".html")
    with open(page, "w", encoding="utf-8") as f:
        f.write(page_of(svgs))
    profile = tempfile.mkdtemp(prefix="chromium-", dir=scratch)
    flags = headless_flags(profile)
    r = run([chromium] + flags + ["--dump-dom", "file://" + page], check=False)
    m = re.search(r'<pre id="result">(.*?)</pre>', r.stdout, re.S)
    if not m or not m.group(1).startswith("{"):
        raise RuntimeError("%s: Chromium gave no result (exit %d)\n%s" %
                           (label, r.returncode, r.stderr[-2000:]))
    result = json.loads(html.unescape(m.group(1)))
    if len(result["checked"]) != len(svgs) or not all(result["checked"]):
        raise RuntimeError("%s: not every picture was measured: %s" % (label, result["checked"]))
    return result["findings"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pxiconf", required=True)
    parser.add_argument("--samples", required=True)
    parser.add_argument("--chromium")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder")
    args = parser.parse_args()

    chromium = find_chromium(args.chromium)
    if not chromium:
        print("SKIP: no Chromium (install Debian's chromium package, or set CHROMIUM)")
        return SKIP

    scratch = tempfile.mkdtemp(prefix="pxiconf-svg-")
    failed = False
    try:
        samples = sorted(n for n in os.listdir(args.samples)
                         if os.path.isdir(os.path.join(args.samples, n)))
        long_samples = os.path.join(scratch, "long-samples")
        os.makedirs(long_samples)
        for sample in ("mixed", "pxie-embedded"):
            make_long_names_sample(os.path.join(args.samples, sample),
                                   os.path.join(long_samples, sample))
        for name in ("pxisys.ini", "pxiesys.ini"):
            narrow_first_trigger_bus(os.path.join(long_samples, "pxie-embedded", "c", "Windows",
                                                  name))
        # A trigger bus over a single slot; every line routed and driven across the trigger
        # bridges both ways: the longest legend and bridge texts; the unidentified chassis with a
        # 64-character serial.
        routes = [("route", "1", str(line), str(1 + line % 3)) for line in range(8)]
        cases = [(s, args.samples, s, []) for s in samples]
        # A chassis's bridge gone: the expert inserts a bridge without bus numbers.
        cases.append(("large-bridge-gone", args.samples, "large",
                      [("hw", "remove-bridge", "08,E0,null"), ("refresh",)]))
        cases += [("long-mixed", long_samples, "mixed",
                   [("set", "@00,D8,null", "serial", long_name("SN"))]),
                  ("long-pxie-embedded", long_samples, "pxie-embedded", routes)]
        for label, folder, sample, edits in cases:
            svgs = make_pictures(args.pxiconf, folder, sample, os.path.join(scratch, label), edits)
            findings = check_in_browser(chromium, svgs, scratch, label)
            print("%s: %d pictures, %s" % (label, len(svgs),
                                           "%d problems" % len(findings) if findings else "fine"))
            for finding in findings:
                print("  " + finding)
            failed = failed or bool(findings)
    finally:
        if args.keep:
            print("kept " + scratch)
        else:
            shutil.rmtree(scratch, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except RuntimeError as e:
        print("FAIL: %s" % e)
        sys.exit(1)
