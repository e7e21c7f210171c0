#!/usr/bin/env bash
# orvotron-sim abused by a program on the same machine; prints the server's
# peak resident memory for each abuse and how long a new client waits for an
# answer while 2 000 connections are attempted.
#   bench/sim_abuse.sh [FILE_LIMIT]       (default 1024, set with prlimit)
# Uses $ORVO_BIN/orvotron-sim, else build/bin/orvotron-sim.
set -euo pipefail
cd "$(dirname "$0")/.."
export SIM="${ORVO_BIN:-build/bin}/orvotron-sim" LIMIT="${1:-1024}"
exec python3 - <<'PY'
import atexit, base64, json, os, socket, struct, subprocess, threading, time

SIM, LIMIT = os.environ["SIM"], int(os.environ["LIMIT"])

def start(*args):
    p = subprocess.Popen(["prlimit", f"--nofile={LIMIT}:{LIMIT}", SIM, "--port", "0", *args],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    atexit.register(p.kill)
    line = p.stdout.readline().decode()
    if not line and args:  # a server without these options
        return start()
    return p, int(line.rsplit(":", 1)[1])

def drain(s):
    def run():
        try:
            while s.recv(1 << 20): pass
        except OSError: pass
    threading.Thread(target=run, daemon=True).start()

def status(pid, key):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith(key):
            return int(line.split()[1]) // 1024
def ticks(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])

def frame(text):
    data, mask = text.encode(), os.urandom(4)
    n = len(data)
    head = bytes([0x81]) + (bytes([0x80 | n]) if n < 126 else bytes([0xFE]) + struct.pack(">H", n)
                            if n < 65536 else bytes([0xFF]) + struct.pack(">Q", n))
    return head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data))

def websocket(port, timeout=5):
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    key = base64.b64encode(os.urandom(16)).decode()
    s.sendall(f"GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n".encode())
    reply = b""
    while b"\r\n\r\n" not in reply:
        chunk = s.recv(4096)
        if not chunk:
            raise ConnectionError("closed during the handshake")
        reply += chunk
    return s

def answer_time(port):
    start_at = time.time()
    try:
        s = websocket(port)
        s.sendall(frame(json.dumps({"jsonrpc": "2.0", "id": 1, "method": "VariableExists", "params": {"id": 1}})))
        ok = b'"result"' in s.recv(4096)
        s.close()
        return (time.time() - start_at) if ok else None
    except OSError:
        return None

def set_value(s, rid, vid, value):
    s.sendall(frame('{"jsonrpc":"2.0","id":%d,"method":"SetValue","params":{"id":%d,"value":"%s"}}' % (rid, vid, value)))

def report(name, p, extra=""):
    print(f"{name:<34} peak RSS {status(p.pid, 'VmHWM'):>4} MB{extra}")
    p.kill(); p.wait()

# 1: 2 000 connections held open at the file limit, then a new client.
p, port = start()
held = []
for _ in range(2000):
    s = socket.socket(); s.setblocking(False)
    try: s.connect(("127.0.0.1", port))
    except BlockingIOError: pass
    held.append(s)
waits = [answer_time(port) for _ in range(5)]
t0 = ticks(p.pid); time.sleep(2); busy = (ticks(p.pid) - t0) / 2
for s in held: s.close()
time.sleep(1); t0 = ticks(p.pid); time.sleep(2); idle = (ticks(p.pid) - t0) / 2
shown = ", ".join("timed out" if w is None else f"{w * 1000:.0f} ms" for w in waits)
report(f"2000 connections, limit {LIMIT}", p,
       f"; new client answered in {shown}; CPU {busy:.0f} % held, {idle:.0f} % after")

# 2: 1 000 connections that never finish the handshake (1 s timeout here).
p, port = start("--handshake-timeout-ms", "1000")
held = [socket.create_connection(("127.0.0.1", port)) for _ in range(900)]
time.sleep(2.5)
closed = 0
for s in held:
    s.setblocking(False)
    try: closed += s.recv(1) == b""
    except BlockingIOError: pass
    except OSError: closed += 1
report("900 silent connections", p, f"; {closed} closed by the server within 2.5 s (timeout 1 s)")

# 3: 20 clients that never read while 1 MiB values change 100 times.
p, port = start()
slow = [websocket(port) for _ in range(20)]
for s in slow: s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
writer = websocket(port, timeout=30)
drain(writer)
for i in range(100):
    set_value(writer, i, 2, chr(97 + i % 26) * (1 << 20))
time.sleep(3)
report("20 clients that never read", p)

# 4: 300 values of 1 MB.
p, port = start()
s = websocket(port, timeout=30)
drain(s)
for i in range(300):
    set_value(s, i, 1000 + i, "v" * 1000000)
time.sleep(3)
report("300 values of 1 MB", p)
PY
