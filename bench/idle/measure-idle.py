#!/usr/bin/env python3
"""Idle cost of the window application at home registration.

Starts the application on the simulated modem (offscreen, or in a real X server of its own
under Xvfb), waits for home registration in its log, lets it settle, then reads each thread's
time on CPU from /proc/PID/task/*/schedstat over a window, and the resident memory from
/proc/PID/status and smaps_rollup. Each run has a home and runtime folder of its own, so runs
never see a user's profile or another running copy. Repeats the run and prints the median.

  bench/idle/measure-idle.py [--xvfb] [--runs 3] [--settle 10] [--window 60] [--label]
                             [--app build/release/app/quorvel-dialer] [--top 12] [-- app args]

Reading the figures:
- Each wake-up costs tens of microseconds on a virtual machine, more when the machine is busy:
  note the load average, and compare runs made under like loads.
- PSS shares each library's pages among the processes mapping them, so it falls while another
  Qt program runs (two runs side by side included); VmRSS does not.
- Right after a build the program's own pages are dirty in the page cache and show as
  Private_Dirty; the resident figure is the same.
- --top lists the largest mappings: the libraries, [heap], and [anon] (on offscreen the
  window's backing image, under X the /memfd:xorg shared image).
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
HOME_LINE = "system state: SYS_NETHOME"


def thread_times(pid, tids=None):
    """{name: ns on CPU} for every thread; same-named threads numbered in tid order (name#n).
    tids, when given, receives each name's thread id."""
    out, seen = {}, {}
    tids = {} if tids is None else tids
    base = f"/proc/{pid}/task"
    for tid in sorted(os.listdir(base), key=int):
        try:
            with open(f"{base}/{tid}/comm") as f:
                name = f.read().strip()
            with open(f"{base}/{tid}/schedstat") as f:
                ns = int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            continue
        n = seen.get(name, 0)
        seen[name] = n + 1
        out[f"{name}#{n}" if n else name] = ns
        tids[f"{name}#{n}" if n else name] = int(tid)
    return out


# Frames that say nothing about whose thread it is.
_PLUMBING = re.compile(r"^(__|_start|start_thread|clone|poll|ppoll|epoll|read|g_main|g_poll|std::|"
                       r"WaitCore|QWaitCondition|QEventLoop|QEventDispatcher|QThread|\?\?|0x)")


def thread_labels(pid):
    """{tid: the first telling function on its stack}, read once with gdb (the threads pause
    for a moment, after the measuring window)."""
    try:
        out = subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt 12"],
                             capture_output=True, text=True, timeout=60).stdout
    except (OSError, subprocess.TimeoutExpired):
        return {}
    labels, tid = {}, None
    for line in out.splitlines():
        m = re.match(r"^Thread \d+ \(Thread 0x[0-9a-f]+ \(LWP (\d+)\)", line)
        if m:
            tid = int(m.group(1))
            continue
        m = re.match(r"^#\d+\s+(?:0x[0-9a-f]+ in )?((?:\(anonymous namespace\)::)?[^\s(]+)",
                     line)
        if tid is None or tid in labels or not m:
            continue
        name = m.group(1).replace("(anonymous namespace)::", "")
        if not _PLUMBING.match(name):
            labels[tid] = name
    return labels


def memory(pid):
    mem = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(("VmRSS:", "RssAnon:", "RssFile:", "RssShmem:")):
                mem[line.split(":")[0]] = int(line.split()[1])
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith(("Pss:", "Private_Clean:", "Private_Dirty:")):
                mem[line.split(":")[0]] = int(line.split()[1])
    return mem


def mappings(pid, top):
    """Largest resident mappings, by file (anonymous ones by their label)."""
    sizes, cur = {}, None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
                parts = line.split(None, 5)
                cur = parts[5].strip() if len(parts) > 5 and parts[5].strip() else "[anon]"
            elif line.startswith("Rss:") and cur is not None:
                sizes[cur] = sizes.get(cur, 0) + int(line.split()[1])
    return sorted(sizes.items(), key=lambda kv: -kv[1])[:top]


def start_xvfb():
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x800x24",
                             "-nolisten", "tcp"], pass_fds=(w,), stderr=subprocess.DEVNULL)
    os.close(w)
    with os.fdopen(r) as f:
        display = f.readline().strip()
    if not display:
        raise SystemExit("Xvfb did not start")
    return xvfb, ":" + display


def one_run(args, top):
    work = tempfile.mkdtemp(prefix="idlehome-")
    runtime = os.path.join(work, "run")
    os.makedirs(runtime, mode=0o700)
    env = dict(os.environ, HOME=work, XDG_RUNTIME_DIR=runtime,
               XDG_CONFIG_HOME=os.path.join(work, ".config"))
    xvfb = None
    if args.xvfb:
        xvfb, env["DISPLAY"] = start_xvfb()
        env.pop("QT_QPA_PLATFORM", None)
    else:
        env["QT_QPA_PLATFORM"] = "offscreen"
    log_path = os.path.join(work, "app.log")
    log = open(log_path, "w")
    app = subprocess.Popen([args.app, "--simulate", *args.app_args], env=env,
                           stdout=log, stderr=subprocess.STDOUT)
    try:
        deadline = time.monotonic() + 60
        while True:
            if app.poll() is not None:
                raise SystemExit(f"the application ended early; see {log_path}")
            with open(log_path, errors="replace") as f:
                if HOME_LINE in f.read():
                    break
            if time.monotonic() > deadline:
                raise SystemExit(f"no home registration within 60 s; see {log_path}")
            time.sleep(0.2)
        time.sleep(args.settle)
        t0, c0 = time.monotonic(), thread_times(app.pid)
        time.sleep(args.window)
        tids = {}
        t1, c1 = time.monotonic(), thread_times(app.pid, tids)
        wall_ns = (t1 - t0) * 1e9
        cpu = {name: 100.0 * (c1[name] - c0.get(name, 0)) / wall_ns for name in c1}
        cpu["(process)"] = sum(cpu.values())
        mem = memory(app.pid)
        maps = mappings(app.pid, top) if top else []
        if args.label:
            labels = thread_labels(app.pid)
            cpu = {(f"{n} [{labels[tids[n]]}]" if tids.get(n) in labels else n): v
                   for n, v in cpu.items()}
        load = open("/proc/loadavg").read().split()[:3]
    finally:
        app.terminate()
        try:
            app.wait(timeout=40)
        except subprocess.TimeoutExpired:
            app.kill()
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
        log.close()
    if args.keep:
        print(f"  log: {log_path}")
    else:
        shutil.rmtree(work, ignore_errors=True)
    return cpu, mem, maps, load


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    p.add_argument("--xvfb", action="store_true", help="run in an X server of its own")
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--settle", type=float, default=10)
    p.add_argument("--window", type=float, default=60)
    p.add_argument("--top", type=int, default=0, help="list the N largest mappings of each run")
    p.add_argument("--keep", action="store_true", help="keep each run's folder and log")
    p.add_argument("--label", action="store_true",
                   help="name each thread by a function on its stack (gdb, after the window)")
    p.add_argument("--app", default=os.path.join(ROOT, "build/release/app/quorvel-dialer"))
    p.add_argument("app_args", nargs="*")
    args = p.parse_args()

    runs = []
    for i in range(args.runs):
        cpu, mem, maps, load = one_run(args, args.top)
        runs.append((cpu, mem))
        busy = ", ".join(f"{k} {v:.4f}" for k, v in sorted(cpu.items(), key=lambda kv: -kv[1])
                         if v >= 0.0005)
        print(f"run {i + 1}: load {' '.join(load)}; CPU % of a core: {busy}; "
              f"VmRSS {mem['VmRSS'] / 1024:.1f} MB, PSS {mem['Pss'] / 1024:.1f} MB")
        for name, kb in maps:
            print(f"    {kb / 1024:7.1f} MB  {name}")
        sys.stdout.flush()

    names = sorted({n for cpu, _ in runs for n in cpu})
    print(f"median of {len(runs)} ({'Xvfb' if args.xvfb else 'offscreen'}), "
          f"{args.window:.0f} s each:")
    rows = [(n, statistics.median(cpu.get(n, 0.0) for cpu, _ in runs)) for n in names]
    for n, v in sorted(rows, key=lambda kv: -kv[1]):
        if v >= 0.0001 or n == "(process)":
            print(f"  {n:48s} {v:.4f} % of a core")
    for key in ("VmRSS", "Pss", "RssAnon", "RssFile", "Private_Dirty"):
        print(f"  {key:48s} {statistics.median(m[key] for _, m in runs) / 1024:.1f} MB")


if __name__ == "__main__":
    main()
