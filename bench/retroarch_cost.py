#!/usr/bin/env python3
"""What the libretro core costs in Debian's RetroArch: a plain run, rewind and run-ahead.

    bench/retroarch_cost.py [--runs N] [--frames F] [--modes plain,rewind,...]
                            NAME=CORE.so[,INFO] ...

Each CORE is a seisenda_libretro.so to compare (its .info beside it unless INFO is given).
RetroArch runs it with its null drivers (no display, no sound device, no input), the pilot
playing, for F frames, everything it reads and writes in a folder of its own. The runs
alternate between the cores, mode by mode, so that a change of the machine's load falls on all
of them alike. For every mode it prints the process's CPU time (user and system) and its wall
time, min / median / max over the runs.

The modes: plain; rewind (every frame, RetroArch's default buffer); run-ahead of one frame in
the same instance; run-ahead of one frame with RetroArch's second instance.
"""

import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MODES = {
    "plain": "",
    "rewind": 'rewind_enable = "true"\nrewind_granularity = "1"\n',
    "runahead": 'run_ahead_enabled = "true"\nrun_ahead_frames = "1"\n'
                'run_ahead_secondary_instance = "false"\n',
    "runahead2": 'run_ahead_enabled = "true"\nrun_ahead_frames = "1"\n'
                 'run_ahead_secondary_instance = "true"\n',
}


def config(folder):
    cfg = ('video_driver = "null"\naudio_driver = "null"\naudio_enable = "false"\n'
           'input_driver = "null"\nvideo_gpu_screenshot = "false"\n'
           'config_save_on_exit = "false"\ngamemode_enable = "false"\n'
           'core_info_cache_enable = "false"\nsavestate_thumbnail_enable = "false"\n'
           'global_core_options = "true"\ngame_specific_options = "false"\n'
           'video_frame_delay = "0"\nfastforward_ratio = "0.0"\nvideo_vsync = "false"\n')
    for key, sub in (("libretro_directory", "info"), ("libretro_info_path", "info"),
                     ("savestate_directory", "states"), ("savefile_directory", "saves"),
                     ("screenshot_directory", "shots"), ("system_directory", "system")):
        os.makedirs(os.path.join(folder, sub), exist_ok=True)
        cfg += f'{key} = "{os.path.join(folder, sub)}"\n'
    cfg += f'core_options_path = "{os.path.join(folder, "core.opt")}"\n'
    return cfg


def run_once(folder, core, info, mode, frames):
    """RetroArch's CPU seconds and wall seconds for one run."""
    os.makedirs(os.path.join(folder, "home"), exist_ok=True)
    linked = os.path.join(folder, "info", "seisenda_libretro.so")
    with open(os.path.join(folder, "retroarch.cfg"), "w") as f:
        f.write(config(folder) + MODES[mode])
    with open(os.path.join(folder, "core.opt"), "w") as f:
        f.write('seisenda_pilot = "on"\n')
    shutil.copy(info, os.path.join(folder, "info", "seisenda_libretro.info"))
    if os.path.lexists(linked):
        os.remove(linked)
    # A copy, not a link: RetroArch finds the .info by the name of the file a link leads to,
    # and a core of another name would run with none (no rewind, no run-ahead) unnoticed.
    shutil.copy(core, linked)
    env = dict(os.environ, HOME=os.path.join(folder, "home"), SEISENDA_EPOCH="1700000000")
    cmd = ["retroarch", "--config", os.path.join(folder, "retroarch.cfg"), "-L", linked,
           f"--max-frames={frames}"]
    if os.path.exists("/usr/bin/dbus-run-session"):
        cmd = ["dbus-run-session", "--"] + cmd
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.monotonic()
    done = subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          cwd=folder)
    wall = time.monotonic() - t0
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != 0:
        raise SystemExit(f"retroarch ended with status {done.returncode} ({mode}, {core})")
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return cpu, wall


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--frames", type=int, default=3000)
    ap.add_argument("--modes", default="plain,rewind,runahead,runahead2")
    ap.add_argument("cores", nargs="+", help="NAME=CORE.so[,INFO]")
    args = ap.parse_args()
    cores = []
    for item in args.cores:
        name, rest = item.split("=", 1)
        parts = rest.split(",")
        core = parts[0]
        info = parts[1] if len(parts) > 1 else os.path.splitext(core)[0] + ".info"
        cores.append((name, core, info))
    modes = args.modes.split(",")

    work = tempfile.mkdtemp(prefix="seisenda-retroarch-")
    results = {}
    try:
        for _ in range(args.runs):
            for mode in modes:
                for name, core, info in cores:
                    folder = os.path.join(work, name + "-" + mode)
                    cpu, wall = run_once(folder, core, info, mode, args.frames)
                    c, w = results.setdefault((name, mode), ([], []))
                    c.append(cpu)
                    w.append(wall)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    def mmm(v):
        return f"{min(v):.2f} / {statistics.median(v):.2f} / {max(v):.2f}"

    print(f"RetroArch, null drivers, {args.frames} frames, pilot on, {args.runs} alternated "
          "runs; seconds, min / median / max")
    print(f"{'core':<8} {'mode':<10} {'cpu':>20} {'wall':>20} {'x plain (median cpu)':>22}")
    for name, _, _ in cores:
        plain = results.get((name, "plain"))
        for mode in modes:
            c, w = results[(name, mode)]
            ratio = statistics.median(c) / statistics.median(plain[0]) if plain else float("nan")
            print(f"{name:<8} {mode:<10} {mmm(c):>20} {mmm(w):>20} {ratio:>22.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
