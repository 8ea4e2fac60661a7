#!/usr/bin/env python3
"""What the window's sound costs on a real sound server: the game's process and the server's.

    bench/sound_cost.py [--server pulseaudio|pipewire] [--runs N] [--seconds S]
                        NAME=BINARY[,OPTION...] ...

Starts its own sound server with a null sink (no sound card needed) in a runtime folder of its
own, and an X server (Xvfb) for the window. Each BINARY is a `seisenda` to compare, with the
options after it (`muted=build/seisenda,--mute`); the runs
alternate between them, phase by phase (the still title, then play holding the right arrow),
so that a change of the machine's load falls on all of them alike. For every phase it prints the
game's and the server's share of one core, min/median/max over the runs, measured from the
processes' CPU time over S seconds once the window has settled. The figures, and the note's
latency from tests/host/window/note_latency.py, are in docs/ARCHITECTURE.md under "Sound out".
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

TICK = os.sysconf("SC_CLK_TCK")
SETTLE = 2.0  # seconds after start before measuring: start-up is not the steady cost


def cpu_seconds(pid):
    """The process's user and system time so far, with its ended threads."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def start_server(kind, runtime):
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
    if kind == "pulseaudio":
        subprocess.run(["pulseaudio", "--daemonize=yes", "--exit-idle-time=-1", "-n",
                        "--load=module-null-sink sink_name=null",
                        "--load=module-native-protocol-unix"], env=env, check=True,
                       stderr=subprocess.DEVNULL)
        pid = int(open(os.path.join(runtime, "pulse", "pid")).read().split()[0])
        return [pid], env
    # PipeWire, its session manager (which links the streams to the sink) and its PulseAudio
    # server, on a D-Bus session of their own.
    session = subprocess.Popen(
        ["dbus-run-session", "sh", "-c",
         "pipewire & sleep 0.5; wireplumber & sleep 0.5; pipewire-pulse & wait"],
        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(2.0)
    subprocess.run(["pactl", "load-module", "module-null-sink", "sink_name=null"], env=env,
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["pactl", "set-default-sink", "null"], env=env, check=True)
    pids = []
    for pid in os.listdir("/proc"):
        try:
            with open(f"/proc/{pid}/comm") as f:
                comm = f.read().strip()
            with open(f"/proc/{pid}/environ", "rb") as f:
                mine = f"XDG_RUNTIME_DIR={runtime}".encode() in f.read().split(b"\0")
        except (OSError, ValueError):
            continue
        if mine and comm in ("pipewire", "pipewire-pulse", "wireplumber"):
            pids.append(int(pid))
    return pids + [-session.pid], env


def stop_server(kind, pids, env):
    if kind == "pulseaudio":
        subprocess.run(["pulseaudio", "--kill"], env=env, stderr=subprocess.DEVNULL)
        return
    for pid in pids:  # the servers, then the D-Bus session (a negative id) that holds them
        try:
            os.kill(abs(pid), signal.SIGTERM)
        except ProcessLookupError:
            pass


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--server", choices=["pulseaudio", "pipewire"], default="pulseaudio")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--seconds", type=float, default=8.0)
    ap.add_argument("--display", default=":87")
    ap.add_argument("binaries", nargs="+", help="NAME=PATH[,OPTION...] to a seisenda")
    args = ap.parse_args()
    named = [b.split("=", 1) for b in args.binaries]

    work = tempfile.mkdtemp(prefix="seisenda-sound-")
    runtime = os.path.join(work, "run")
    os.mkdir(runtime, 0o700)
    span = args.seconds
    end = SETTLE + span + 0.5
    scripts = {
        "title": f"epoch 1000\n{end:.1f} quit\n",
        "play": f"epoch 1000\n0.5 tap RETURN\n1.0 down RIGHT\n{end:.1f} quit\n",
    }
    for phase, text in scripts.items():
        with open(os.path.join(work, phase + ".txt"), "w") as f:
            f.write(text)

    xvfb = subprocess.Popen(["Xvfb", args.display, "-screen", "0", "1280x800x24", "-nolisten",
                             "tcp"], stderr=subprocess.DEVNULL)
    time.sleep(1.0)
    server_pids, env = start_server(args.server, runtime)
    env = dict(env, DISPLAY=args.display, SDL_AUDIODRIVER="pulseaudio",
               XDG_STATE_HOME=os.path.join(work, "state"),
               XDG_CONFIG_HOME=os.path.join(work, "config"))
    time.sleep(1.0)
    def server_cpu():
        return sum(cpu_seconds(p) for p in server_pids if p > 0)

    results = {}  # (name, phase) -> ([game %], [server %])
    try:
        for run in range(args.runs):
            for phase in scripts:
                for name, binary in named:
                    game = subprocess.Popen(binary.split(",") + ["--no-config",
                                             "--remember-window=false",
                                             "--script", os.path.join(work, phase + ".txt")],
                                            env=env, stderr=subprocess.DEVNULL)
                    time.sleep(SETTLE)
                    g0 = cpu_seconds(game.pid)
                    s0 = sum(cpu_seconds(p) for p in server_pids if p > 0)
                    t0 = time.monotonic()
                    time.sleep(span)
                    g1 = cpu_seconds(game.pid)
                    s1 = server_cpu()
                    wall = time.monotonic() - t0
                    game.wait(timeout=30)
                    g, s = results.setdefault((name, phase), ([], []))
                    g.append(100 * (g1 - g0) / wall)
                    s.append(100 * (s1 - s0) / wall)
                    time.sleep(0.5)  # the server's wake-ups for the last stream end
        idle0 = server_cpu()
        time.sleep(span)
        idle = 100 * (server_cpu() - idle0) / span
    finally:
        stop_server(args.server, server_pids, env)
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)

    def mmm(v):
        return f"{min(v):.2f} / {statistics.median(v):.2f} / {max(v):.2f}"

    print(f"{args.server}, {args.runs} alternated runs, {span:.0f} s each, % of one core "
          f"(min / median / max); the server with no client: {idle:.2f} %")
    print(f"{'build':<10} {'phase':<6} {'game':>22} {'server':>22} {'together':>22}")
    for name, _ in named:
        for phase in scripts:
            g, s = results[(name, phase)]
            t = [a + b for a, b in zip(g, s)]
            print(f"{name:<10} {phase:<6} {mmm(g):>22} {mmm(s):>22} {mmm(t):>22}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
