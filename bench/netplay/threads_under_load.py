#!/usr/bin/env python3
"""The demo as network host and a guest on two Xvfb displays over loopback,
both on CPUs 0-9: for every thread that ran at least 50 timeslices in the
window, its scheduling policy (0 normal, 2 round-robin) and its mean wait on
the run queue per timeslice, from /proc/<pid>/task/<tid>/schedstat; then the
guest's last two sound lines (dropouts are "cortes"). Load the machine as the
figures need it; the script adds none.

    threads_under_load.py <vexra> <demo.iso> [seconds, 30]
"""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

PASSWORD = "caballo correcto bateria"


def start_display():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                              pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = os.read(read_end, 16).decode().strip()
    os.close(read_end)
    return server, ":" + number


def free_port():
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return port


def threads_of(pid):
    found = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        folder = "/proc/%d/task/%s/" % (pid, tid)
        try:
            name = open(folder + "comm").read().strip()
            _, wait, slices = map(int, open(folder + "schedstat").read().split())
            policy = re.search(r"policy\s*:\s*(\d+)", open(folder + "sched").read())
        except OSError:
            continue
        found[tid] = (name, wait, slices, int(policy.group(1)) if policy else -1)
    return found


def main():
    vexra, iso = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    seconds = int(sys.argv[3]) if len(sys.argv) > 3 else 30
    folder = tempfile.mkdtemp(prefix="vexra-threads-")
    started = []
    try:
        host_display, host_screen = start_display()
        guest_display, guest_screen = start_display()
        started += [host_display, guest_display]
        port = free_port()
        common = dict(os.environ, SDL_AUDIODRIVER="dummy", VEXRA_DIALOGOS="cancelar", VELK_RED_CLAVE=PASSWORD)
        logs = {}
        for side in ("host", "guest"):
            os.makedirs(os.path.join(folder, side))
            logs[side] = os.path.join(folder, side + ".log")
        host = subprocess.Popen(
            ["taskset", "-c", "0-9", vexra, iso, "--anfitrion", "--escuchar", "127.0.0.1", "--puerto", str(port)],
            env=dict(common, DISPLAY=host_screen, HOME=os.path.join(folder, "host")), cwd=os.path.join(folder, "host"),
            stdout=open(logs["host"], "w"), stderr=subprocess.STDOUT)
        started.append(host)
        time.sleep(8)  # the demo boots and listens
        guest = subprocess.Popen(
            ["taskset", "-c", "0-9", vexra, "--invitado", "127.0.0.1:%d" % port],
            env=dict(common, DISPLAY=guest_screen, HOME=os.path.join(folder, "guest"),
                     VELK_INVITADO_GUION="conectado+%d:cerrar" % (seconds + 15)),
            cwd=os.path.join(folder, "guest"), stdout=open(logs["guest"], "w"), stderr=subprocess.STDOUT)
        started.append(guest)
        for _ in range(120):
            time.sleep(0.5)
            if "CONECTADO" in open(logs["guest"]).read():
                break
        else:
            sys.exit("the guest did not connect; logs in " + folder)
        time.sleep(5)  # past the session's start
        before = {side: threads_of(process.pid) for side, process in (("host", host), ("guest", guest))}
        time.sleep(seconds)
        after = {side: threads_of(process.pid) for side, process in (("host", host), ("guest", guest))}
        for side in ("host", "guest"):
            for tid, (name, wait, slices, policy) in sorted(after[side].items(), key=lambda item: item[1][0]):
                if tid not in before[side] or slices - before[side][tid][2] < 50:
                    continue
                ran = slices - before[side][tid][2]
                waited = (wait - before[side][tid][1]) / 1e6
                print("%-5s %-16s policy %d %8d slices  wait %.4f ms/slice" % (side, name, policy, ran, waited / ran))
        guest.wait(timeout=60)
        lines = [line for line in open(logs["guest"]).read().splitlines() if "sonido recibido" in line]
        print("\n".join(lines[-2:]))
        print("load", open("/proc/loadavg").read().strip())
    finally:
        for process in reversed(started):
            if process.poll() is None:
                process.terminate()
                process.wait(timeout=30)
    shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
