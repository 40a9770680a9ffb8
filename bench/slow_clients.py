#!/usr/bin/env python3
"""Valid requests to the bridge while many clients trickle their headers.

Starts `runtally serve` on an empty home, opens N connections that each send a header line every 0.5 s and never
finish, then times 20 valid requests (app_version) one after another. Usage: slow_clients.py RUNTALLY [N]."""
import json, os, re, socket, subprocess, sys, tempfile, threading, time

binary = sys.argv[1]
count = int(sys.argv[2]) if len(sys.argv) > 2 else 150
home = tempfile.mkdtemp(prefix="runtally-slow-")
server = subprocess.Popen([binary, "serve"], env={**os.environ, "HOME": home}, stdout=subprocess.PIPE, text=True)
try:
    address = None
    while address is None:
        line = server.stdout.readline()
        if not line:
            sys.exit("serve stopped before it printed its address")
        address = re.search(r"http://127\.0\.0\.1:(\d+)/#token=(\S+)", line)
    port, token = int(address.group(1)), address.group(2)
    head = f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n".encode()

    slow = []
    for _ in range(count):
        s = socket.create_connection(("127.0.0.1", port))
        s.sendall(head)
        slow.append(s)
    stop = threading.Event()

    def drip():
        while not stop.is_set():
            for s in list(slow):
                try:
                    s.sendall(b"X-Drip: 1\r\n")
                except OSError:
                    # Dropped to make room: come back, as a client holding places would.
                    slow.remove(s)
                    try:
                        again = socket.create_connection(("127.0.0.1", port))
                        again.sendall(head)
                        slow.append(again)
                    except OSError:
                        pass
            time.sleep(0.5)

    dripper = threading.Thread(target=drip, daemon=True)
    dripper.start()
    time.sleep(2)
    body = b"{}"
    request = (f"POST /ipc/app_version HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nX-Runtally-Token: {token}\r\n"
               f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\nConnection: close\r\n\r\n").encode() + body
    times = []
    for _ in range(20):
        start = time.monotonic()
        with socket.create_connection(("127.0.0.1", port), timeout=30) as c:
            c.sendall(request)
            answer = b""
            while chunk := c.recv(65536):
                answer += chunk
        elapsed = time.monotonic() - start
        if not answer.startswith(b"HTTP/1.1 200"):
            sys.exit(f"unexpected answer: {answer[:60]!r}")
        times.append(elapsed)
        time.sleep(0.2)
    stop.set()
    times.sort()
    print(json.dumps({"slow_connections": count, "p50_ms": round(times[len(times) // 2] * 1000, 1),
                      "max_ms": round(times[-1] * 1000, 1)}))
finally:
    server.terminate()
    server.wait()
