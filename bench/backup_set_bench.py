#!/usr/bin/env python3
"""The backup set measured beside the command-line tools on the same bytes, one run, side by side.

  bench/backup_set_bench.py PROGRAM GENERATOR [--work DIR] [--pictures 200] [--added 20] [--large 0]
                            [--before OTHER_PROGRAM]

PROGRAM is the built Morvana, GENERATOR bench's backup_set_generator. Rows:
  - first backup of an `original` archive vs cp of the same picture bytes + sync into the same folder;
  - the next backup after adding pictures vs cp of those pictures' bytes and the rows file + sync;
  - a backup with nothing new;
  - restore of a generation vs cat > /dev/null of its pictures + today's load (one-file restore);
  - peak memory (maxrss of the child) of a backup at a quarter of the pictures and at all of them.
The set's files and the copies are dropped from the page cache (posix_fadvise) before each read
side, so reads come from the disk for both sides alike. --large N adds a backup with nothing new at N
pictures (the pictures beyond --pictures + --added small ones: with nothing new no picture is read).
--before runs every row with another build of the program too (its own set, the same archive; the
pictures' stored hashes are forgotten before each program's backups, so both start alike), each
beside its own cp, so a change is measured before and after in one run.
"""
import argparse
import os
import resource
import shutil
import sqlite3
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


def forget_hashes(data):
    """Forgets the pictures' stored hashes, as an archive written by another program has none."""
    db = sqlite3.connect(data + "/Morvana/Morvana.db")
    try:
        db.execute("DELETE FROM Image_hash")
        db.commit()
    except sqlite3.OperationalError:
        pass
    db.close()


def main():
    a = argparse.ArgumentParser()
    a.add_argument("program")
    a.add_argument("generator")
    a.add_argument("--work", default="/tmp/morvana-set-bench")
    a.add_argument("--pictures", type=int, default=200)
    a.add_argument("--added", type=int, default=20)
    a.add_argument("--large", type=int, default=0)
    a.add_argument("--before", default=None)
    o = a.parse_args()
    w = o.work
    shutil.rmtree(w, ignore_errors=True)
    os.makedirs(w + "/drive")
    env = dict(os.environ, XDG_DATA_HOME=w + "/data", XDG_CONFIG_HOME=w + "/config")
    for k in ("DISPLAY", "QT_QPA_PLATFORM", "MORVANA_DATABASE_URL"):
        env.pop(k, None)
    gen = lambda first, count, blobs, *small: subprocess.run(
        [o.generator, "add", w + "/data", blobs, str(first), str(count)] + list(small), env=env, check=True)
    programs = ([("before", o.before)] if o.before else []) + [("after" if o.before else "", o.program)]
    sets = {label: "%s/drive/set-%s" % (w, label or "new") for label, _ in programs}
    backup = lambda program, label: [program, "--backup", "--to", sets[label]]
    rows = []
    tag = lambda label, what: ("%s: %s" % (label, what)) if label else what

    quarter = max(1, o.pictures // 4)
    gen(1, quarter, w + "/blobs")
    rss_small = {}
    rss_first = {}
    for label, program in programs:
        forget_hashes(w + "/data")
        rss_small[label] = maxrss_of(backup(program, label), env)
        shutil.rmtree(sets[label])
    gen(quarter + 1, o.pictures - quarter, w + "/blobs")
    pic_bytes = size_of(w + "/blobs")

    for label, program in programs:
        # Peak memory of the whole first backup, then the first backup again, timed.
        forget_hashes(w + "/data")
        rss_first[label] = maxrss_of(backup(program, label), env)
        shutil.rmtree(sets[label])
        forget_hashes(w + "/data")
        shell("sync")
        t_first, _, _ = run(backup(program, label), env)
        t_cp = shell("rm -rf '%s/drive/cp' && cp -r '%s/blobs' '%s/drive/cp' && sync" % (w, w, w))
        rows.append((tag(label, "first backup, %d pictures (%.0f MB)" % (o.pictures, pic_bytes / 1e6)), t_first,
                     "cp + sync of the same bytes", t_cp))
    shutil.rmtree(w + "/drive/cp", ignore_errors=True)

    gen(o.pictures + 1, o.added, w + "/blobs-added")
    for label, program in programs:
        # The first backup recorded the hashes of the pictures it read; the added ones have none.
        shell("sync")
        t_next, name, _ = run(backup(program, label), env)
        rows_file = "%s/generations/%s.rows" % (sets[label], name.strip())
        t_cp_added = shell("rm -rf '%s/drive/cp-added' && mkdir -p '%s/drive/cp-added' && cp -r '%s/blobs-added' '%s' "
                           "'%s/drive/cp-added/' && sync" % (w, w, w, rows_file, w))
        rows.append((tag(label, "next backup, %d pictures added" % o.added), t_next,
                     "cp + sync of those and the rows file", t_cp_added))

    # The copies' sources are not needed any more: room for the one-file backup's working files.
    shutil.rmtree(w + "/blobs")
    shutil.rmtree(w + "/blobs-added")
    shutil.rmtree(w + "/drive/cp-added", ignore_errors=True)

    for label, program in programs:
        t_none, _, _ = run(backup(program, label), env)
        rows.append((tag(label, "backup with nothing new, %d pictures" % (o.pictures + o.added)), t_none, "goal",
                     2.0))

    one = subprocess.run([o.generator, "oneload", w + "/data", w + "/work"], env=env, check=True,
                         stdout=subprocess.PIPE)
    t_load = float(one.stdout.decode().strip())
    for label, program in programs:
        evict(sets[label])
        t_restore, _, _ = run([program, "--restore", "--from", sets[label]], env)
        evict(sets[label])
        t_cat = shell("find '%s/pictures' -type f -exec cat {} + > /dev/null" % sets[label])
        rows.append((tag(label, "restore of the newest generation"), t_restore, "cat of its pictures + today's load",
                     t_cat + t_load))

    rss_large = {label: maxrss_of(backup(program, label), env) for label, program in programs}
    print("\nload: %s" % open("/proc/loadavg").read().strip())
    print("%-52s %8s   %-40s %8s %7s" % ("backup set", "seconds", "beside", "seconds", "ratio"))
    for what, t, other, ot in rows:
        print("%-52s %8.2f   %-40s %8.2f %7.2f" % (what, t, other, ot, t / ot))
    for label, _ in programs:
        print(tag(label, "peak memory of a first backup: %d KiB at %d pictures, %d KiB at %d pictures; "
                         "with nothing new at %d pictures: %d KiB"
                  % (rss_small[label], quarter, rss_first[label], o.pictures, o.pictures + o.added,
                     rss_large[label])))

    if o.large > o.pictures + o.added:
        have = o.pictures + o.added
        # Small pictures: with nothing new no picture is read, only their number matters here.
        gen(have + 1, o.large - have, w + "/blobs-large", "small")
        shutil.rmtree(w + "/blobs-large", ignore_errors=True)
        for label, program in programs:
            run(backup(program, label), env)
            t_large, _, _ = run(backup(program, label), env)
            print(tag(label, "backup with nothing new at %d pictures: %.2f s (load %s)"
                      % (o.large, t_large, open("/proc/loadavg").read().strip())))
    shutil.rmtree(w, ignore_errors=True)


if __name__ == "__main__":
    main()
