#!/usr/bin/env python3
"""A note's way out of the window on a real sound server, heard on the null sink's monitor.

    note_latency.py SEISENDA [--limit-ms MS] [--runs N] [--tries N] [--server pulseaudio|pipewire]

Starts PulseAudio (or PipeWire's PulseAudio server) with a null sink in a runtime folder of its
own, records the sink's monitor
with parec, and runs a scripted game in the window (SDL's offscreen video) that hits the ball
once, about seven seconds in. The window's SEISENDA_WINDOW_STATS line says on the steady clock
when the machine switched the beeper on; each block parec hands over is stamped on the same
clock as it arrives, so the first sample of the note left the server no later than its block
arrived. Prints, per run, that bound and the sizes SDL and the server report for the stream
(SDL's callback, the server's buffer and sink latency), and exits 1 when a note is not heard
within the limit. Exits 77 (a skip to ctest) where PulseAudio or parec is not installed.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

RATE = 48000
SCRIPT = "epoch 1000\n0.5 tap RETURN\n1.0 down RIGHT\n8.0 tap ESC\n"  # a hit at 7.2 s


def pulse_sizes(env, stop, seen):
    """What the server reports for the game's streams while one is open: (steady clock in ns,
    buffer ms, sink ms)."""
    while not stop.is_set():
        t = time.monotonic_ns()
        out = subprocess.run(["pactl", "list", "sink-inputs"], env=env, capture_output=True,
                             text=True).stdout
        b = re.search(r"Buffer Latency: (\d+) usec", out)
        s = re.search(r"Sink Latency: (\d+) usec", out)
        if b and s:
            seen.append((t, int(b.group(1)) / 1000, int(s.group(1)) / 1000))
        time.sleep(0.02)


def one_run(seisenda, work, env):
    blocks = []  # (arrival on the steady clock in ns, bytes)
    rec = subprocess.Popen(["parec", "-d", "null.monitor", "--raw", "--format=s16le",
                            f"--rate={RATE}", "--channels=1", "--latency-msec=2"],
                           env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

    def read():
        fd = rec.stdout.fileno()
        while True:
            b = os.read(fd, 4096)
            if not b:
                return
            blocks.append((time.monotonic_ns(), b))

    reader = threading.Thread(target=read)
    reader.start()
    stop = threading.Event()
    sizes = []
    poller = threading.Thread(target=pulse_sizes, args=(env, stop, sizes))
    poller.start()
    time.sleep(0.5)
    script = os.path.join(work, "hit.txt")
    with open(script, "w") as f:
        f.write(SCRIPT)
    game_env = dict(env, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="pulseaudio",
                    SEISENDA_WINDOW_STATS="1", ASAN_OPTIONS="detect_leaks=0",
                    XDG_STATE_HOME=os.path.join(work, "state"))
    game = subprocess.run([seisenda, "--no-config", "--remember-window=false", "--script",
                           script], env=game_env, capture_output=True, text=True, timeout=120)
    time.sleep(0.3)
    stop.set()
    poller.join()
    rec.terminate()
    reader.join()
    m = re.search(r"notes began at \(steady clock, ms\):([ 0-9.]*)", game.stderr)
    if game.returncode not in (0, 124) or not m or not m.group(1).split():
        return None, f"the game said (status {game.returncode}): {game.stderr.strip()}", sizes
    note_ns = int(float(m.group(1).split()[0]) * 1e6)
    spec = re.search(r"sound: (\d+) Hz, (\d+) frames a callback, events placed ([0-9.]+) ms",
                     game.stderr)
    # The first block holding a sample that sounds, from the note's time on.
    for arrived, b in blocks:
        if arrived < note_ns:
            continue
        if any(b[i] or b[i + 1] for i in range(0, len(b) - 1, 2)):
            return (arrived - note_ns) / 1e6, spec.groups() + (note_ns,), sizes
    return None, "no sound reached the null sink", sizes


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("seisenda")
    ap.add_argument("--limit-ms", type=float, default=35.0)
    ap.add_argument("--runs", type=int, default=1)
    # On a shared machine under heavy load a run can miss its moment (the server starved, the
    # window late to open): a pass needs one run in the limit of this many, while a build
    # whose notes never reach the server fails every one.
    ap.add_argument("--tries", type=int, default=1)
    ap.add_argument("--server", choices=["pulseaudio", "pipewire"], default="pulseaudio")
    args = ap.parse_args()
    if not shutil.which("pulseaudio") or not shutil.which("parec") or not shutil.which("pactl"):
        print("note_latency: PulseAudio or parec is not installed; skipped")
        return 77

    work = tempfile.mkdtemp(prefix="seisenda-latency-")
    runtime = os.path.join(work, "run")
    os.mkdir(runtime, 0o700)
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
    env.pop("PULSE_SERVER", None)
    status = 0
    session = None
    try:
        if args.server == "pulseaudio":
            subprocess.run(["pulseaudio", "--daemonize=yes", "--exit-idle-time=-1", "-n",
                            "--load=module-null-sink sink_name=null",
                            "--load=module-native-protocol-unix"], env=env, check=True,
                           stderr=subprocess.DEVNULL)
        else:  # with its session manager, which links streams, on a D-Bus session of its own
            session = subprocess.Popen(
                ["dbus-run-session", "sh", "-c",
                 "pipewire & sleep 0.5; wireplumber & sleep 0.5; pipewire-pulse & wait"],
                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                start_new_session=True)
        for _ in range(50):  # the server's socket, once it listens
            if subprocess.run(["pactl", "info"], env=env, capture_output=True).returncode == 0:
                break
            time.sleep(0.1)
        if session:
            time.sleep(1.0)
            subprocess.run(["pactl", "load-module", "module-null-sink", "sink_name=null"],
                           env=env, check=True, stdout=subprocess.DEVNULL)
            subprocess.run(["pactl", "set-default-sink", "null"], env=env, check=True)
        bounds = []
        tries_left = args.tries - 1
        run = 0
        while run < args.runs:
            bound, said, sizes = one_run(args.seisenda, work, env)
            if bound is None or bound > args.limit_ms:
                if tries_left > 0:
                    tries_left -= 1
                    print(f"run {run + 1}: {said if bound is None else f'{bound:.1f} ms'}; "
                          f"tried again")
                    continue
            run += 1
            if bound is None:
                print(f"run {run}: {said}")
                status = 1
                continue
            bounds.append(bound)
            rate, frames, ahead, note_ns = said
            # The note's own stream: what the server said of it from the note on.
            own = [(b, s) for t, b, s in sizes if t >= note_ns] or [(0, 0)]
            buf = max(b for b, _ in own)
            sink = max(s for _, s in own)
            print(f"run {run}: the note left the server at most {bound:.1f} ms after the "
                  f"beeper switched on; SDL: {frames} frames a callback at {rate} Hz, events "
                  f"placed {ahead} ms ahead; the server: buffer {buf:.1f} ms + sink {sink:.1f} ms "
                  f"at most")
            if bound > args.limit_ms:
                status = 1
        if bounds:
            b = sorted(bounds)
            print(f"min / median / max: {b[0]:.1f} / {b[len(b) // 2]:.1f} / {b[-1]:.1f} ms "
                  f"(limit {args.limit_ms:.0f} ms)")
    finally:
        if session:
            os.killpg(session.pid, signal.SIGTERM)
            session.wait()
        else:
            subprocess.run(["pulseaudio", "--kill"], env=env, stderr=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
