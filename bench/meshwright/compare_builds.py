#!/usr/bin/env python3
"""Runs the batch import of two builds on the same generated surveys and
prints, per survey and build: wall time, peak memory, bytes written (the
write calls of the process, from /proc/PID/io, less what went to standard
output, standard error and the program log) and the bytes of the outputs.
For the dense survey it also runs NEW_BUILD's "projection_reference": the
time to read the files' positions and to project them with PROJ on all
cores.

    compare_builds.py BASE_BUILD NEW_BUILD [SCRATCH_FOLDER] [ROUNDS] [SURVEY ...]

Each build folder holds a "zendelimp"; ProgramData must name a data folder
with the Mercator set-up. The surveys go into a temporary folder below
SCRATCH_FOLDER (default: the system's) and are removed at the end. Each
import runs ROUNDS times (default 3), the builds taking turns; the fastest
round is shown, its memory and writes beside it. Run by hand, on a machine
as idle as can be, with the files in the page cache (every survey is read
once before it is timed).

The surveys: "dense", "lawnmower", "tiny" (5000 one-position files),
"small" (one file of 100 positions, timed as the median of 10 times ROUNDS
runs beside the median of the build's own "-h"), "wide" (one million
positions spread over about 27,000 tiles) and "compact" (the same track
shrunk into a few tiles); with both, each build's wide/compact ratio is
also shown, the median of pairs of the two run in turns. Naming surveys
after ROUNDS runs only those.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

POSITION_LENGTH = 56
DEPTH_LENGTH = 60  # 116 bytes per position with its position datagram


def position_datagram(latitude, longitude):
    body = bytearray(POSITION_LENGTH)
    struct.pack_into("<I4s", body, 0, POSITION_LENGTH, b"#SPO")
    body[24] = 1
    struct.pack_into("<dd", body, 40, latitude, longitude)
    return bytes(body)


DEPTH = struct.pack("<I4s", DEPTH_LENGTH, b"DPTH") + bytes(DEPTH_LENGTH - 8)


def write_lines(path, lines, fixes_per_line, line_spacing_deg, first_line=0,
                fix_spacing_deg=0.000009, west=5.2):
    """Lines run north-south near 59 N 5 E, back and forth, a fix every
    metre of latitude unless told otherwise."""
    with open(path, "wb") as out:
        block = []
        for line in range(first_line, first_line + lines):
            longitude = west + line_spacing_deg * line
            for fix in range(fixes_per_line):
                along = fix if line % 2 == 0 else fixes_per_line - 1 - fix
                block.append(position_datagram(58.9 + fix_spacing_deg * along, longitude))
                block.append(DEPTH)
                if len(block) >= 20000:
                    out.write(b"".join(block))
                    block = []
        out.write(b"".join(block))


def dense(folder):
    # About 9.6 M positions in 1.1 GB, 8 files over one area of 2 km by 1 km:
    # lines 0.5 m apart, so that every 1 m cell gets several positions.
    for i in range(8):
        write_lines(f"{folder}/dense{i}.zendel", 600, 2000, 0.0000087, first_line=i * 600)


def lawnmower(folder):
    # 40 parallel line files of 2 km, 25 m apart.
    for i in range(40):
        write_lines(f"{folder}/line{i:02}.zendel", 1, 2000, 0.00043, first_line=i)


def small(folder):
    # One file of 100 positions: what the window mostly imports.
    with open(f"{folder}/small.zendel", "wb") as out:
        for i in range(100):
            out.write(position_datagram(58.9 + 0.000009 * i, 5.2))
            out.write(DEPTH)


def sparse_lines(path, scale):
    """One million positions on 164 north-south lines, a fix about every
    14 m (Mercator units at 59 N), the lines 512 m apart: with 1 m cells and
    512 cells per side every tile that a line crosses gets about 37
    positions, some 27,000 tiles in all. A scale below 1 shrinks the track
    towards its corner, keeping the positions."""
    # 512 m of Mercator easting and 14 m of northing, in degrees, at 59 N.
    write_lines(path, 164, 6100, 0.0046 * scale, fix_spacing_deg=0.0000647 * scale, west=5.0)


def wide(folder):
    sparse_lines(f"{folder}/wide.zendel", 1.0)


def compact(folder):
    # The same million positions in about a dozen tiles.
    sparse_lines(f"{folder}/compact.zendel", 1.0 / 48)


def tiny(folder):
    # 5000 files of one position each, all in one tile.
    for i in range(5000):
        with open(f"{folder}/fix{i:04}.zendel", "wb") as out:
            out.write(position_datagram(58.9 + 0.000009 * (i % 50), 5.2 + 0.0000174 * (i // 50)))
            out.write(DEPTH)


def folder_bytes(folder):
    total = 0
    for root, _, files in os.walk(folder):
        for name in files:
            total += os.path.getsize(os.path.join(root, name))
    return total


def log_size():
    root = os.environ.get("ProgramData", "/var/lib")
    path = os.path.join(root, "Valdren", "zorb", "zendelimp.log")
    return os.path.getsize(path) if os.path.exists(path) else 0


def run_import(program, raw, out, scratch):
    if os.path.exists(out):
        shutil.rmtree(out)
    console = os.path.join(scratch, "console.txt")
    log_before = log_size()
    # The writes of the run before are on disk before the clock starts, so
    # that each run pays for its own writes only.
    os.sync()
    with open(console, "wb") as text:
        start = time.monotonic()
        process = subprocess.Popen(
            [program, "-d", raw, "-o", out, "-p", "merc", "-s", "100", "-n", "512"],
            stdout=text, stderr=text)
        # Waits without reaping, so that the finished process's counters can
        # still be read.
        os.waitid(os.P_PID, process.pid, os.WEXITED | os.WNOWAIT)
        seconds = time.monotonic() - start
    written = 0
    with open(f"/proc/{process.pid}/io") as io:
        for line in io:
            key, value = line.split(":")
            if key == "wchar":
                written = int(value)
    _, status, usage = os.wait4(process.pid, 0)
    written -= os.path.getsize(console) + (log_size() - log_before)
    os.remove(console)
    return seconds, usage.ru_maxrss / 1024.0, written, os.waitstatus_to_exitcode(status)


def median(values):
    ordered = sorted(values)
    return ordered[len(ordered) // 2]


def time_help(program, runs):
    times = []
    for _ in range(runs):
        start = time.monotonic()
        subprocess.run([program, "-h"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append(time.monotonic() - start)
    return median(times)


def print_wide_over_compact(builds, raws, scratch, rounds):
    """The wide survey's time over the compact one's, each build's imports
    of the two taking turns, as the median of the pairs' ratios."""
    for build, program in builds.items():
        ratios = []
        for _ in range(rounds * 3):
            pair = []
            for name in ("wide", "compact"):
                out = os.path.join(scratch, f"{name}-{build}")
                pair.append(run_import(program, raws[name], out, scratch)[0])
                shutil.rmtree(out)
            ratios.append(pair[0] / pair[1])
        print(f"  {build} wide/compact: {median(ratios):.2f} (median of {len(ratios)} pairs "
              f"run in turns)", flush=True)


SURVEYS = {"dense": dense, "lawnmower": lawnmower, "tiny": tiny, "small": small, "wide": wide,
           "compact": compact}


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    builds = {"base": os.path.join(sys.argv[1], "zendelimp"), "new": os.path.join(sys.argv[2], "zendelimp")}
    reference = os.path.join(sys.argv[2], "projection_reference")
    scratch = tempfile.mkdtemp(prefix="engine-bench-", dir=sys.argv[3] if len(sys.argv) > 3 else None)
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    try:
        print(f"{'survey':10} {'build':5} {'raw MB':>8} {'seconds':>8} {'peak MB':>8} "
              f"{'written MB':>10} {'outputs MB':>10} {'written/outputs':>15} {'status':>6}")
        names = sys.argv[5:] or list(SURVEYS)
        kept = {}
        for name in names:
            make = SURVEYS[name]
            raw = os.path.join(scratch, name)
            os.makedirs(raw)
            make(raw)
            subprocess.run(f"cat {raw}/* > /dev/null", shell=True, check=True)
            raw_mb = folder_bytes(raw) / 1e6
            best = {}
            # A small import takes a few hundredths of a second, in which
            # the machine's noise is large: its median of many runs is shown.
            runs = rounds * 10 if name == "small" else rounds
            times = {build: [] for build in builds}
            for _ in range(runs):
                for build, program in builds.items():
                    out = os.path.join(scratch, f"{name}-{build}")
                    result = run_import(program, raw, out, scratch)
                    times[build].append(result[0])
                    outputs = folder_bytes(out)
                    if build not in best or result[0] < best[build][0][0]:
                        best[build] = (result, outputs)
                    shutil.rmtree(out)
            if name == "small":
                for build in builds:
                    result, outputs = best[build]
                    best[build] = ((median(times[build]),) + result[1:], outputs)
            for build, ((seconds, peak, written, status), outputs) in best.items():
                print(f"{name:10} {build:5} {raw_mb:8.1f} {seconds:8.3f} {peak:8.1f} "
                      f"{written / 1e6:10.2f} {outputs / 1e6:10.2f} {written / max(outputs, 1):15.2f} {status:6}",
                      flush=True)
            if name == "small":
                for build, program in builds.items():
                    print(f"  {build} -h: {time_help(program, runs):.3f} s (median)", flush=True)
            if name == "dense" and os.path.exists(reference):
                for _ in range(rounds):
                    print("  reference: " + subprocess.run([reference, raw], capture_output=True,
                                                            text=True).stdout.strip(), flush=True)
            if name in ("wide", "compact"):
                kept[name] = raw
            else:
                shutil.rmtree(raw)
        if len(kept) == 2:
            print_wide_over_compact(builds, kept, scratch, rounds)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
