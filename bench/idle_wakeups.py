#!/usr/bin/env python3
"""What the idle program costs: wake-ups a second and CPU of Brivora.exe logged
on and left alone, thread by thread, beside a Wine notepad in the same prefix.

  python3 bench/idle_wakeups.py [--seconds 60] [--settle 15] [--minimized]
                                [--keep-session] [--program PATH]

It needs the Windows build (build/win/bin/Brivora.exe). It starts a Wine
session of its own (scripts/wine-session.sh: a prefix, an Xvfb display and
PulseAudio null sinks, in build/win/idle-bench), the demo service and its
NAT-probing server on free ports of the loopback interface (beside a demo
the run command may have up), and the program logged on as
alice (-minimized: hidden in the tray). Once the service has seen the log-on
and the start has settled, it counts for the given seconds the context
switches (a thread that sleeps and is woken makes one) and the CPU time of
every thread, and of the prefix's wineserver; then the same for notepad.
Not a test: a figure to read, on a machine as loaded as it is.
"""
import argparse
import json
import os
import random
import re
import socket
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver64"
HZ = os.sysconf("SC_CLK_TCK")


def thread_figures(pid):
    """tid -> (context switches, CPU ticks) of every thread of the process."""
    figures = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return figures
    for tid in tids:
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                status = f.read()
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                stat = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        switches = sum(int(m) for m in re.findall(r"voluntary_ctxt_switches:\s+(\d+)", status))
        figures[int(tid)] = (switches, int(stat[11]) + int(stat[12]))
    return figures


def measure(pids, seconds):
    """{name: {tid: (wake-ups a second, CPU %)}} over the seconds."""
    before = {name: thread_figures(pid) for name, pid in pids.items()}
    time.sleep(seconds)
    after = {name: thread_figures(pid) for name, pid in pids.items()}
    out = {}
    for name in pids:
        rows = {}
        for tid, (switches, ticks) in after[name].items():
            s0, t0 = before[name].get(tid, (0, 0))
            rows[tid] = ((switches - s0) / seconds, (ticks - t0) / HZ / seconds * 100)
        out[name] = rows
    return out


def total(rows):
    return sum(r[0] for r in rows.values()), sum(r[1] for r in rows.values())


def wineserver_of(prefix):
    """The pid of the wineserver that serves the prefix (its working folder is
    the prefix's server folder), or None."""
    st = os.stat(prefix)
    folder = f"server-{st.st_dev:x}-{st.st_ino:x}"
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if os.path.basename(os.readlink(f"/proc/{pid}/cwd")) == folder and "wineserver" in open(
                    f"/proc/{pid}/comm").read():
                return int(pid)
        except OSError:
            continue
    return None


def control(port, command):
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall((json.dumps(command) + "\n").encode())
        return json.loads(s.makefile().readline())


def start_double(command, log):
    """A demo double started with its output in the log file, and the control
    port it prints first ("PORT n"). One that does not start ends the
    benchmark with what it said."""
    process = subprocess.Popen(command, cwd=ROOT, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
    deadline = time.time() + 20
    while time.time() < deadline:
        ended = process.poll() is not None
        with open(log.name) as f:
            said = f.read()
        m = re.search(r"^PORT (\d+)", said, re.M)
        if m:
            return process, int(m.group(1))
        if ended:
            break
        time.sleep(0.1)
    stop(process)
    why = "\n".join(said.strip().splitlines()[-5:]) or "nothing said, no control port within 20 s"
    raise SystemExit(f"a demo double did not start: {' '.join(command)}\n{why}")


def wait_for(condition, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if condition():
            return True
        time.sleep(0.5)
    return False


def stop(process):
    if process and process.poll() is None:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def report(title, rows, seconds):
    wakes, cpu = total(rows)
    print(f"{title}: {wakes:8.1f} wake-ups/s {cpu:6.2f} % CPU over {seconds:.0f} s", flush=True)
    return wakes, cpu


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--seconds", type=float, default=60)
    ap.add_argument("--settle", type=float, default=15, help="seconds after the log-on before counting")
    ap.add_argument("--minimized", action="store_true", help="the program hidden in the tray")
    ap.add_argument("--keep-session", action="store_true", help="leave the Wine session running")
    ap.add_argument("--program", default=os.path.join(ROOT, "build/win/bin/Brivora.exe"),
                    help="another build's Brivora.exe, to compare")
    args = ap.parse_args()

    program = args.program
    if not os.path.exists(program):
        raise SystemExit(f"no {program}: build the win preset first (scripts/run.sh does)")
    session = os.path.join(ROOT, "build/win/idle-bench")
    if subprocess.call(["sh", os.path.join(ROOT, "scripts/wine-session.sh"), "start", session, WINE,
                        WINESERVER]) != 0:
        raise SystemExit("no Wine session")
    prefix = os.path.join(session, "prefix")
    env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="winemenubuilder.exe=d",
               PULSE_SERVER=f"unix:{session}/pulse/native", DISPLAY=open(f"{session}/display").read().strip())
    service = nat = brivora = notepad = None
    logs = [open(os.path.join(session, name), "w") for name in ("service.log", "nat.log")]
    try:
        # TCP on the UDP port's number: the run command's demo may hold 443
        service, control_port = start_double(["/usr/bin/python3", "-B", "-m", "testing.service", "--address",
                                              "127.0.0.1", "--udp-port", "0", "--tcp-port", "0"], logs[0])
        udp_port = control(control_port, {"cmd": "info"})["udp_port"]
        # an address of its own: the NAT server takes fixed ports
        nat_address = f"127.{random.randint(16, 239)}.{random.randint(0, 255)}.{random.randint(1, 254)}"
        nat, _ = start_double(["/usr/bin/python3", "-B", "testing/service/nat_server.py", "--address", nat_address],
                              logs[1])

        arguments = ["-server:127.0.0.1", f"-port:{udp_port}", f"-natserver:{nat_address}",
                     "-Username:alice", "-Password:secret", "-nosplash"]
        if args.minimized:
            arguments.append("-minimized")
        brivora = subprocess.Popen([WINE, program] + arguments, env=env, cwd=ROOT,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)

        def logged_on():
            accounts = control(control_port, {"cmd": "accounts"})
            return accounts["accounts"].get("alice", {}).get("status") == 3
        if not wait_for(logged_on, 120):
            raise SystemExit("the program did not log on")
        time.sleep(args.settle)
        server = wineserver_of(prefix)
        figures = measure({"program": brivora.pid, "wineserver": server}, args.seconds)
        print(f"Brivora.exe logged on{' in the tray' if args.minimized else ''}, untouched; "
              "threads by wake-ups (the window's thread is the process's first):")
        for tid, (wakes, cpu) in sorted(figures["program"].items(), key=lambda r: -r[1][0]):
            if wakes >= 0.05 or cpu > 0:
                print(f"  {'window ' if tid == brivora.pid else 'thread '}{tid:>8} {wakes:8.1f} wake-ups/s "
                      f"{cpu:6.2f} % CPU")
        program_wakes, program_cpu = report("Brivora.exe", figures["program"], args.seconds)
        report("  its wineserver", figures["wineserver"], args.seconds)
        stop(brivora)
        brivora = None

        notepad = subprocess.Popen([WINE, r"C:\windows\system32\notepad.exe"], env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(args.settle)
        figures = measure({"notepad": notepad.pid, "wineserver": wineserver_of(prefix)}, args.seconds)
        notepad_wakes, notepad_cpu = report("notepad.exe", figures["notepad"], args.seconds)
        report("  its wineserver", figures["wineserver"], args.seconds)
        print(f"Brivora.exe / notepad.exe: {program_wakes / max(notepad_wakes, 0.1):.1f} x the wake-ups, "
              f"{program_cpu / max(notepad_cpu, 0.01):.1f} x the CPU")
    finally:
        stop(brivora)
        stop(notepad)
        stop(nat)
        stop(service)
        if not args.keep_session:
            subprocess.call(["sh", os.path.join(ROOT, "scripts/wine-session.sh"), "stop", session, WINE,
                             WINESERVER])


if __name__ == "__main__":
    main()
