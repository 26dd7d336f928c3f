/*
 * Runs a small Python proxy as a child process and hands tests the log of what clients asked of
 * it. The constructor writes the script into a fresh test folder and starts python3 on it; the
 * script binds a free loopback port and prints the number, which becomes the object's port. In the
 * script each accepted connection gets its own thread, which tells the protocol, logs the request,
 * connects to the target and then copies bytes both ways. The log file is the only way back:
 * requests() reads it, and the destructor ends the child and removes the folder.
 */
#include "LoopbackProxy.h"

#include "LoopbackServer.h"

namespace bv3ntest
{
namespace
{
// The first byte picks the protocol: 5 is SOCKS5, 4 is SOCKS4, and any other is taken for the
// first letter of an HTTP request line and put back in front of the rest. Handshakes are read to
// the exact byte, so that nothing the client sends after them is lost before relay() takes over. A
// request is logged before its target is connected to, so a refused target still leaves its line,
// followed by a FAILED one. watch_parent ends the script once its parent process is gone.
const char* const proxyScript = R"PY(
import base64, os, select, socket, sys, threading, time, urllib.parse

log_file = sys.argv[1]
parent = os.getppid()
log_lock = threading.Lock()

def watch_parent():
    while os.getppid() == parent:
        time.sleep(0.2)
    os._exit(0)

def log(line):
    with log_lock, open(log_file, "a") as f:
        f.write(line + "\n")

def exactly(s, n):
    data = b""
    while len(data) < n:
        part = s.recv(n - len(data))
        if not part:
            raise OSError("closed early")
        data += part
    return data

def until(s, end):
    data = b""
    while not data.endswith(end):
        data += exactly(s, 1)
    return data

def connect(host, port):
    upstream = socket.create_connection((host, port), timeout=10)
    upstream.settimeout(None)
    return upstream

def relay(a, b):
    try:
        while True:
            readable, _, _ = select.select([a, b], [], [], 30)
            if not readable:
                return
            for s in readable:
                data = s.recv(65536)
                if not data:
                    return
                (b if s is a else a).sendall(data)
    except OSError:
        pass

def serve_http(client, first):
    lines = (first + until(client, b"\r\n\r\n")).decode("latin-1").split("\r\n")
    method, target, version = lines[0].split(" ", 2)
    credentials = ""
    for line in lines[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() == "proxy-authorization":
            token = value.strip().partition(" ")[2]
            credentials = " " + base64.b64decode(token).decode("latin-1")
    if method == "CONNECT":
        host, _, port = target.rpartition(":")
        log("CONNECT " + target + credentials)
        upstream = connect(host.strip("[]"), int(port))
        client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
    else:
        url = urllib.parse.urlsplit(target)
        log(method + " " + url.netloc.rpartition("@")[2] + credentials)
        upstream = connect(url.hostname, url.port or 80)
        path = url.path + ("?" + url.query if url.query else "")
        rest = [l for l in lines[1:] if not l.lower().startswith("proxy-")]
        upstream.sendall((" ".join([method, path, version]) + "\r\n" + "\r\n".join(rest)).encode("latin-1"))
    return upstream

def serve_socks5(client):
    methods = exactly(client, exactly(client, 1)[0])
    credentials = ""
    if 2 in methods:
        client.sendall(b"\x05\x02")
        exactly(client, 1)
        user = exactly(client, exactly(client, 1)[0])
        password = exactly(client, exactly(client, 1)[0])
        credentials = " " + (user + b":" + password).decode("latin-1")
        client.sendall(b"\x01\x00")
    else:
        client.sendall(b"\x05\x00")
    kind = exactly(client, 4)[3]
    if kind == 1:
        host = socket.inet_ntop(socket.AF_INET, exactly(client, 4))
    elif kind == 4:
        host = socket.inet_ntop(socket.AF_INET6, exactly(client, 16))
    else:
        host = exactly(client, exactly(client, 1)[0]).decode("latin-1")
    port = int.from_bytes(exactly(client, 2), "big")
    log("SOCKS5 " + host + ":" + str(port) + credentials)
    upstream = connect(host, port)
    client.sendall(b"\x05\x00\x00\x01" + bytes(6))
    return upstream

def serve_socks4(client):
    exactly(client, 1)
    port = int.from_bytes(exactly(client, 2), "big")
    address = exactly(client, 4)
    until(client, b"\0")
    if address[:3] == b"\0\0\0" and address[3] != 0:
        host = until(client, b"\0")[:-1].decode("latin-1")  # 4a: the proxy looks it up
    else:
        host = socket.inet_ntoa(address)
    log("SOCKS4 " + host + ":" + str(port))
    upstream = connect(host, port)
    client.sendall(b"\x00\x5a" + bytes(6))
    return upstream

def serve(client):
    try:
        first = exactly(client, 1)
        if first == b"\x05":
            upstream = serve_socks5(client)
        elif first == b"\x04":
            upstream = serve_socks4(client)
        else:
            upstream = serve_http(client, first)
        relay(client, upstream)
        upstream.close()
    except Exception as e:
        log("FAILED " + repr(e))
    finally:
        client.close()

listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.bind(("127.0.0.1", 0))
listener.listen(16)
threading.Thread(target=watch_parent, daemon=True).start()
print(listener.getsockname()[1], flush=True)
while True:
    client, _ = listener.accept()
    threading.Thread(target=serve, args=(client,), daemon=True).start()
)PY";
} // namespace

// The port is 0 before the body runs and stays so when python3 cannot be started or prints
// nothing; isRunning() is then false.
LoopbackProxy::LoopbackProxy() : folder (makeTestFolder ("proxy"))
{
    const auto script = folder.getChildFile ("proxy.py");
    script.replaceWithText (proxyScript);
    folder.getChildFile ("requests.log").create();
    // The log's path reaches the script as its first argument, and the port comes back as the
    // first line the script prints.
    process = startPythonServer (script, { folder.getChildFile ("requests.log").getFullPathName() }, port);
}

// The child may still be appending to the log, so it is ended before the folder goes. Connections
// that are still being relayed are cut off with it.
LoopbackProxy::~LoopbackProxy()
{
    stopPythonServer (process, folder);
}

// Read from disk on each call, so a later call can return more lines. Once a client has had an
// answer through the proxy, its line is there, because it is written before the proxy connects
// onwards. Failures are listed too, as lines that begin with FAILED.
juce::StringArray LoopbackProxy::requests() const
{
    return loggedLines (folder.getChildFile ("requests.log"));
}
} // namespace bv3ntest
