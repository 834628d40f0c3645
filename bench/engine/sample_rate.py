#!/usr/bin/env python3
"""Runs a download command, samples the size of the file it writes every 100 ms, and reports
the average rate after the first second and the largest one-second burst after the first second.
Given a folder instead of a file, it samples the total size of the files in it. With
SAMPLE_ALLOCATED=1 it samples the bytes the file system holds for them instead of their length,
for a client that creates its file at full size and fills it in ranges.

    sample_rate.py <file or folder to watch> <label> -- <command...>
"""
import os
import subprocess
import sys
import time

path, label = sys.argv[1], sys.argv[2]
command = sys.argv[sys.argv.index("--") + 1:]

allocated = os.environ.get("SAMPLE_ALLOCATED") == "1"


def file_size(target):
    if allocated:
        return os.stat(target).st_blocks * 512
    return os.path.getsize(target)


def size_of(target):
    if os.path.isdir(target):
        total = 0
        for name in os.listdir(target):
            try:
                total += file_size(os.path.join(target, name))
            except OSError:
                pass
        return total
    return file_size(target)


samples = []  # (seconds since start, bytes on disk)
start = time.monotonic()
proc = subprocess.Popen(command, stdout=subprocess.DEVNULL)
while proc.poll() is None:
    try:
        size = size_of(path)
    except OSError:
        size = 0
    samples.append((time.monotonic() - start, size))
    time.sleep(0.1)
end = time.monotonic() - start
final = size_of(path) if os.path.exists(path) else 0
samples.append((end, final))
if proc.returncode != 0:
    sys.exit(f"{label}: the download failed ({proc.returncode})")

# Measure from the first sample at or after one second (both clients burst at first).
after = [s for s in samples if s[0] >= 1.0]
if len(after) < 2:
    sys.exit(f"{label}: {final / 1048576:.1f} MiB in {end:.2f} s, too short to measure a rate")
t0, b0 = after[0]
# The last sample still inside the transfer: the file is complete only at the end.
t1, b1 = after[-1]
average = (b1 - b0) / (t1 - t0)
burst = 0.0
for i, (ti, bi) in enumerate(after):
    for tj, bj in after[i + 1:]:
        if tj - ti >= 1.0:
            burst = max(burst, (bj - bi) / (tj - ti))
            break
mib = 1048576
print(f"{label:>6}: {final / mib:.1f} MiB in {end:.2f} s; after the first second: "
      f"average {average / mib:.4f} MiB/s, largest 1 s burst {burst / mib:.4f} MiB/s")
