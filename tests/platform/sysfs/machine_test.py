#!/usr/bin/env python3
"""The PCI tree of the machine that runs the tests: pxiconf hw import-sysfs, then refresh, must
give a bridge tree with the bridges that a second reader finds in /sys/bus/pci/devices (this
script's own walk of sysfs), each with its secondary bus. Says which case it met: a machine with
bridges, or one whose tree is the host bridge alone (a virtual machine often has none).

Usage: machine_test.py --pxiconf PXICONF [--sysfs /sys]
Exit status 0 when the trees agree, 1 when not, 77 (skipped) without a readable sysfs."""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

ADDRESS = re.compile(r"^([0-9a-f]{4,8}):([0-9a-f]{2}):([0-9a-f]{2})\.([0-7])$")
ROOT_BUS = re.compile(r"^pci([0-9a-f]{4,8}):([0-9a-f]{2})$")


def read(path):
    try:
        with open(path) as f:
            return f.read().strip()
    except OSError:
        return None


def sysfs_bridges(sysfs):
    """{slot path key: secondary bus} of every PCI-to-PCI bridge below the first root bus of
    domain 0000, and that root bus."""
    devices = os.path.join(sysfs, "bus/pci/devices")
    functions = {}
    for name in os.listdir(devices):
        m = ADDRESS.match(name)
        if not m or int(m.group(1), 16) != 0:
            continue
        path = os.path.realpath(os.path.join(devices, name))
        parts = path.split("/")
        roots = [i for i, p in enumerate(parts) if ROOT_BUS.match(p)]
        if not roots or int(ROOT_BUS.match(parts[roots[-1]]).group(1), 16) != 0:
            continue
        chain = parts[roots[-1] + 1:]
        if not all(ADDRESS.match(p) for p in chain):
            continue
        functions[name] = (int(ROOT_BUS.match(parts[roots[-1]]).group(2), 16), chain, path)
    if not functions:
        return 0, {}
    root = min(bus for bus, _, _ in functions.values())
    bridges = {}
    for name, (bus, chain, path) in functions.items():
        cls = read(os.path.join(path, "class")) or ""
        if bus != root or not (cls.startswith("0x0604") or cls.startswith("0x0609")):
            continue
        secondary = read(os.path.join(path, "secondary_bus_number"))
        if secondary is None:  # older kernels: the bridge's config space header
            try:
                with open(os.path.join(path, "config"), "rb") as f:
                    header = f.read(0x1B)
                secondary = str(header[0x19]) if len(header) == 0x1B else None
            except OSError:
                pass
        behind = sorted(e for e in os.listdir(path) if ADDRESS.match(e))
        if secondary is None or int(secondary) == 0:
            if not behind:
                continue  # pxiconf writes such a bridge as a plain function (and says so)
            secondary = str(int(ADDRESS.match(behind[0]).group(2), 16))  # the bus behind it
        key = ""
        for p in reversed(chain):
            m = ADDRESS.match(p)
            key += "%02X," % (int(m.group(3), 16) << 3 | int(m.group(4)))
        bridges[key + "null"] = int(secondary)
    # A bridge counts only when the whole chain above it is bridges of the tree.
    return root, {k: v for k, v in bridges.items()
                  if all(",".join(k.split(",")[i:]) in bridges
                         for i in range(1, len(k.split(",")) - 1))}


def tree_bridges(nodes, out):
    for n in nodes:
        out[n["slotPathKey"]] = n["secondaryBus"]
        tree_bridges(n.get("children", []), out)
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pxiconf", required=True)
    parser.add_argument("--sysfs", default="/sys")
    args = parser.parse_args()
    args.pxiconf, args.sysfs = os.path.abspath(args.pxiconf), os.path.abspath(args.sysfs)
    if not os.path.isdir(os.path.join(args.sysfs, "bus/pci/devices")):
        print("SKIP: no %s/bus/pci/devices on this machine" % args.sysfs)
        return 77
    with tempfile.TemporaryDirectory(prefix="pxiconf-machine-") as scratch:
        root = os.path.join(scratch, "root")
        env = dict(os.environ)
        env.pop("KOPXIE_SYSTEM_ROOT", None)

        def pxiconf(*words):
            r = subprocess.run([args.pxiconf, "--root", root, *words], env=env, cwd=scratch,
                               capture_output=True, text=True)
            if r.returncode != 0:
                print("FAIL: pxiconf %s (exit %d)\n%s%s" % (" ".join(words), r.returncode,
                                                           r.stdout, r.stderr))
                sys.exit(1)
            return r.stdout

        subprocess.run([args.pxiconf, "init", root, "--sample", "pxie-embedded"], env=env,
                       check=True, capture_output=True)
        print(pxiconf("hw", "import-sysfs", "--sysfs", args.sysfs), end="")
        pxiconf("refresh", "--brief")
        system = json.loads(pxiconf("show", "--json"))["system"]
        got = tree_bridges(system["bridges"], {})
    rootbus, bridges = sysfs_bridges(args.sysfs)
    want = {"null": rootbus}
    want.update(bridges)
    if got != want:
        print("FAIL: the bridge tree after refresh is not sysfs's")
        for k in sorted(set(got) | set(want)):
            if got.get(k, "-") != want.get(k, "-"):
                print("  %-30s tree: %-6s sysfs: %s" % (k, got.get(k, "-"), want.get(k, "-")))
        return 1
    if bridges:
        print("PASS: %d bridges below the host bridge (root bus %02X), the same in the tree and "
              "in sysfs" % (len(bridges), rootbus))
    else:
        print("PASS: this machine has no PCI-to-PCI bridge: the tree is the host bridge alone "
              "(root bus %02X)" % rootbus)
    return 0


if __name__ == "__main__":
    sys.exit(main())
