#!/usr/bin/env python3
"""The backup set measured beside the command-line tools on the same bytes, one run, side by side.

  bench/backup_set_bench.py PROGRAM GENERATOR [--work DIR] [--pictures 200] [--added 20] [--large 0]

PROGRAM is the built Morvana, GENERATOR bench's backup_set_generator. Rows:
  - first backup of an `original` archive vs cp of the same picture bytes + sync into the same folder;
  - the next backup after adding pictures vs cp of those pictures' bytes and the rows file + sync;
  - a backup with nothing new;
  - restore of a generation vs cat > /dev/null of its pictures + today's load (one-file restore);
  - peak memory (maxrss of the child) of a backup at a quarter of the pictures and at all of them.
The set's files and the copies are dropped from the page cache (posix_fadvise) before each read
side, so reads come from the disk for both sides alike. --large N adds a backup with nothing new at N
pictures (N * 4 MB of disk twice).
"""
import argparse
import os
import resource
import shutil
import subprocess
import sys
import time


def evict(path):
    for root, _, files in os.walk(path):
        for f in files:
            try:
                fd = os.open(os.path.join(root, f), os.O_RDONLY)
                os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
                os.close(fd)
            except OSError:
                pass


def run(cmd, env=None):
    """Seconds of wall-clock time and the child's peak resident size (KiB)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    start = time.monotonic()
    p = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    seconds = time.monotonic() - start
    if p.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(cmd), p.stderr.decode()))
    return seconds, p.stdout.decode(), before


def maxrss_of(cmd, env):
    out = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    if out.returncode != 0:
        sys.exit(out.stderr.decode())
    return int(out.stderr.decode().strip().splitlines()[-1])


def shell(script):
    start = time.monotonic()
    subprocess.run(["sh", "-c", script], check=True)
    return time.monotonic() - start


def size_of(path):
    return sum(os.path.getsize(os.path.join(r, f)) for r, _, fs in os.walk(path) for f in fs)


def main():
    a = argparse.ArgumentParser()
    a.add_argument("program")
    a.add_argument("generator")
    a.add_argument("--work", default="/tmp/morvana-set-bench")
    a.add_argument("--pictures", type=int, default=200)
    a.add_argument("--added", type=int, default=20)
    a.add_argument("--large", type=int, default=0)
    o = a.parse_args()
    w = o.work
    shutil.rmtree(w, ignore_errors=True)
    os.makedirs(w + "/drive")
    env = dict(os.environ, XDG_DATA_HOME=w + "/data", XDG_CONFIG_HOME=w + "/config")
    for k in ("DISPLAY", "QT_QPA_PLATFORM", "MORVANA_DATABASE_URL"):
        env.pop(k, None)
    gen = lambda first, count, blobs: subprocess.run(
        [o.generator, "add", w + "/data", blobs, str(first), str(count)], env=env, check=True)
    set_dir = w + "/drive/set"
    backup = [o.program, "--backup", "--to", set_dir]
    rows = []

    quarter = max(1, o.pictures // 4)
    gen(1, quarter, w + "/blobs")
    rss_small = maxrss_of(backup, env)
    shutil.rmtree(set_dir)
    gen(quarter + 1, o.pictures - quarter, w + "/blobs")
    pic_bytes = size_of(w + "/blobs")

    shell("sync")
    t_first, _, _ = run(backup, env)
    t_cp = shell("cp -r '%s/blobs' '%s/drive/cp' && sync" % (w, w))
    rows.append(("first backup, %d pictures (%.0f MB)" % (o.pictures, pic_bytes / 1e6), t_first,
                 "cp + sync of the same bytes", t_cp))

    gen(o.pictures + 1, o.added, w + "/blobs-added")
    shell("sync")
    t_next, name, _ = run(backup, env)
    rows_file = "%s/generations/%s.rows" % (set_dir, name.strip())
    t_cp_added = shell("mkdir -p '%s/drive/cp-added' && cp -r '%s/blobs-added' '%s' '%s/drive/cp-added/' && sync"
                       % (w, w, rows_file, w))
    rows.append(("next backup, %d pictures added" % o.added, t_next, "cp + sync of those and the rows file",
                 t_cp_added))

    t_none, _, _ = run(backup, env)
    rows.append(("backup with nothing new, %d pictures" % (o.pictures + o.added), t_none, "goal", 2.0))

    evict(set_dir)
    t_restore, _, _ = run([o.program, "--restore", "--from", set_dir], env)
    evict(set_dir)
    t_cat = shell("find '%s/pictures' -type f -exec cat {} + > /dev/null" % set_dir)
    one = subprocess.run([o.generator, "oneload", w + "/data", w + "/work"], env=env, check=True,
                         stdout=subprocess.PIPE)
    t_load = float(one.stdout.decode().strip())
    rows.append(("restore of the newest generation", t_restore, "cat of its pictures + today's load",
                 t_cat + t_load))

    rss_large = maxrss_of(backup, env)
    print("\nload: %s" % open("/proc/loadavg").read().strip())
    print("%-44s %8s   %-40s %8s %7s" % ("backup set", "seconds", "beside", "seconds", "ratio"))
    for what, t, other, ot in rows:
        print("%-44s %8.2f   %-40s %8.2f %7.2f" % (what, t, other, ot, t / ot))
    print("peak memory of a backup: %d KiB at %d pictures, %d KiB at %d pictures"
          % (rss_small, quarter, rss_large, o.pictures + o.added))

    if o.large > o.pictures + o.added:
        have = o.pictures + o.added
        gen(have + 1, o.large - have, w + "/blobs-large")
        shutil.rmtree(w + "/blobs-large")
        run(backup, env)
        t_large, _, _ = run(backup, env)
        print("backup with nothing new at %d pictures: %.2f s" % (o.large, t_large))
    shutil.rmtree(w + "/drive", ignore_errors=True)


if __name__ == "__main__":
    main()
