/*
 * Serves prepared HTTP or HTTPS replies from a python3 child, and holds the helpers for such
 * children: starting and stopping them, test folders, shell scripts, logs and polling. The C++
 * side and the script share a folder: routes.json carries the replies to the script, and
 * requests.log carries the request paths back. The script reads the routes again on each GET, so
 * reply() takes effect while the server runs. The constructor writes script, log and routes before
 * it starts the child, whose first line of output is the port.
 */
#include "LoopbackServer.h"

#include "support/TestEnvironment.h"

#include <cstdlib>

namespace bv3ntest
{
namespace
{
// A request is logged before its route is looked up, so unknown paths, answered with 404, are
// listed too. The body is followed by the filler, then cut at pauseAfter; what is left goes out in
// trickle steps or in 64 KiB pieces. With the body "abcdef", pauseAfter 2, trickleBytes 3 and a
// trickle time set, the client gets "ab", then after the pause "cde" and "f". A broken pipe or a
// reset while sending ends the reply quietly.
const char* const serverScript = R"PY(
import http.server, json, os, ssl, sys, threading, time

routes_file, log_file = sys.argv[1], sys.argv[2]
parent = os.getppid()

def watch_parent():
    while os.getppid() == parent:
        time.sleep(0.2)
    os._exit(0)

class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(log_file, "a") as log:
            log.write(self.path + "\n")
        with open(routes_file) as f:
            routes = json.load(f)
        r = routes.get(self.path)
        if r is None:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        time.sleep(r["stall"])
        body = (bytes.fromhex(r["bodyHex"]) if r["bodyHex"] else r["body"].encode()) + b"x" * r["fill"]
        self.send_response(r["status"])
        if r["locationHex"]:
            self.send_header("Location", bytes.fromhex(r["locationHex"]).decode("latin-1"))
        elif r["location"]:
            self.send_header("Location", r["location"])
        if r["headerLines"]:
            # As they are, folded lines and stray white space included.
            for line in r["headerLines"]:
                self._headers_buffer.append(bytes.fromhex(line) + b"\r\n")
        elif r["sendLength"]:
            self.send_header("Content-Length", str(r["claimed"] if r["claimed"] != -1 else len(body)))
        try:
            if r["headTrickle"] > 0:
                # The head in pieces, however long that takes.
                self._headers_buffer.append(b"\r\n")
                head = b"".join(self._headers_buffer)
                self._headers_buffer = []
                step = r["headTrickleBytes"]
                for i in range(0, len(head), step):
                    self.wfile.write(head[i:i + step])
                    self.wfile.flush()
                    time.sleep(r["headTrickle"])
            else:
                self.end_headers()
            pause = r["pauseAfter"]
            if pause >= 0:
                self.wfile.write(body[:pause])
                self.wfile.flush()
                time.sleep(r["pauseSeconds"])
                body = body[pause:]
            if r["trickle"] > 0:
                step = r["trickleBytes"]
                for i in range(0, len(body), step):
                    self.wfile.write(body[i:i + step])
                    self.wfile.flush()
                    time.sleep(r["trickle"])
            else:
                for i in range(0, len(body), 65536):
                    self.wfile.write(body[i:i + 65536])
        except (BrokenPipeError, ConnectionResetError):
            pass

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
if len(sys.argv) > 4:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[3], sys.argv[4])
    server.socket = context.wrap_socket(server.socket, server_side=True)
threading.Thread(target=watch_parent, daemon=True).start()
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";

// Stream flags of 0 mean that the command's output is not captured. The exit code is asked for
// last, as it means something only once the command has ended.
bool runQuietly (const juce::StringArray& command)
{
    juce::ChildProcess child;
    return child.start (command, 0) && child.waitForProcessToFinish (60000) && child.getExitCode() == 0;
}
} // namespace

// When the prefix is already taken a number is put after it, so two servers alive in the same test
// do not share a folder.
juce::File makeTestFolder (const juce::String& prefix)
{
    const juce::File home { juce::String (TestEnvironment::home()) };
    auto folder = home.getNonexistentChildFile (prefix, {}, false);
    folder.createDirectory();
    return folder;
}

juce::File writeScript (const juce::File& file, const juce::String& body)
{
    // The line ending is given because JUCE would write CRLF by default, and the kernel would then
    // look for an interpreter whose name ends in a carriage return.
    file.replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n");
    file.setExecutePermission (true);
    return file;
}

// Blocks until the script has printed its first line or closed its output. The process object is
// returned even when the start failed, so the caller tells success by the port alone.
std::unique_ptr<juce::ChildProcess> startPythonServer (const juce::File& script, const juce::StringArray& arguments, int& port)
{
    // Debian's interpreter directly: wrappers on PATH can take seconds to start.
    const juce::File systemPython ("/usr/bin/python3");
    const juce::String python = systemPython.existsAsFile() ? systemPython.getFullPathName() : "python3";

    juce::StringArray command { python, script.getFullPathName() };
    command.addArray (arguments);

    auto process = std::make_unique<juce::ChildProcess>();

    if (! process->start (command, juce::ChildProcess::wantStdOut))
        return process;

    juce::String line;
    char c = 0;

    // Byte by byte, because the script keeps its output open after this line: a read that waited
    // for more would not come back. A script that ends early makes the read return 0, which ends
    // the loop.
    while (process->readProcessOutput (&c, 1) == 1 && c != '\n')
        line += c;

    // With nothing printed the line is empty and reads as 0, which isRunning() takes for not
    // running.
    port = line.getIntValue();
    return process;
}

void stopPythonServer (std::unique_ptr<juce::ChildProcess>& process, const juce::File& folder)
{
    if (process != nullptr)
    {
        process->kill();
        // kill() only sends the signal. The wait collects the ended process before its folder is
        // removed, and gives up after two seconds.
        process->waitForProcessToFinish (2000);
    }

    // Done without a process as well, since the folder is made before a start is tried.
    folder.deleteRecursively();
}

// A log that does not exist reads as empty text and gives no lines. Lines of white space alone are
// dropped along with the empty ones.
juce::StringArray loggedLines (const juce::File& log)
{
    juce::StringArray lines;
    lines.addLines (log.loadFileAsString());
    lines.removeEmptyStrings();
    return lines;
}

// The condition is tried before the clock is looked at, so it runs at least once, even with a
// time-out of 0.
bool waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::Thread::sleep (5);
    }

    return true;
}

LoopbackServer::LoopbackServer (bool https, const juce::String& subjectAltName) : secure (https), folder (makeTestFolder ("server"))
{
    folder.getChildFile ("server.py").replaceWithText (serverScript);
    folder.getChildFile ("requests.log").create();
    // Written before the start, so that a request that arrives before the first reply() finds a
    // readable file and gets a 404.
    writeRoutes();

    juce::StringArray arguments { folder.getChildFile ("routes.json").getFullPathName(),
                                  folder.getChildFile ("requests.log").getFullPathName() };

    if (secure)
    {
        const auto key = folder.getChildFile ("key.pem").getFullPathName();

        // When openssl fails the constructor returns before the child is started, so the port
        // stays 0 and isRunning() is false.
        if (! runQuietly ({ "openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out",
                            certificate().getFullPathName(), "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                            "subjectAltName=" + subjectAltName }))
            return;

        // These become the script's third and fourth arguments; their presence is what makes it
        // wrap its socket in TLS.
        arguments.addArray ({ certificate().getFullPathName(), key });
    }

    process = startPythonServer (folder.getChildFile ("server.py"), arguments, port);
}

LoopbackServer::~LoopbackServer()
{
    stopPythonServer (process, folder);
}

// Uses the address and not a host name, which fits the certificate's default subject,
// IP:127.0.0.1.
juce::String LoopbackServer::base() const
{
    return juce::String (secure ? "https" : "http") + "://127.0.0.1:" + juce::String (port);
}

// The key has to be the path and query exactly as the client sends them: "/a" and "/a?x=1" are two
// routes. A second reply for a key replaces the first.
void LoopbackServer::reply (const juce::String& pathAndQuery, const Reply& r)
{
    routes[pathAndQuery] = r;
    writeRoutes();
}

// Writes all the routes anew on each call. The property names have to match those the script reads
// with r["..."]: a missing one would raise a KeyError there in place of a reply.
void LoopbackServer::writeRoutes()
{
    auto all = std::make_unique<juce::DynamicObject>();

    for (const auto& [path, r] : routes)
    {
        auto o = std::make_unique<juce::DynamicObject>();
        o->setProperty ("status", r.status);
        o->setProperty ("body", r.body);
        // Raw bytes travel as hex, since JSON holds text and they need not be valid UTF-8; "hi"
        // becomes 6869. With no bytes given, the script falls back to the text body.
        o->setProperty ("bodyHex", juce::String::toHexString (r.bodyBytes.data(), (int) r.bodyBytes.size(), 0));
        o->setProperty ("locationHex", juce::String::toHexString (r.locationBytes.data(), (int) r.locationBytes.size(), 0));
        o->setProperty ("fill", r.fillBytes);
        o->setProperty ("sendLength", r.sendLength);
        // The text wins over the number. The script turns either into a string, so
        // 99999999999999999999 is sent as written, while the number -1 makes it send the real
        // length.
        o->setProperty ("claimed", r.claimedLengthText.isNotEmpty() ? juce::var (r.claimedLengthText) : juce::var (r.claimedLength));
        juce::Array<juce::var> lines;
        for (const auto& line : r.headerLines)
            lines.add (juce::String::toHexString (line.data(), (int) line.size(), 0));
        o->setProperty ("headerLines", lines);
        o->setProperty ("location", r.location);
        o->setProperty ("stall", r.stallSeconds);
        o->setProperty ("pauseAfter", r.pauseAfterBytes);
        o->setProperty ("pauseSeconds", r.pauseSeconds);
        o->setProperty ("trickle", r.trickleSeconds);
        o->setProperty ("headTrickle", r.headTrickleSeconds);
        o->setProperty ("headTrickleBytes", r.headTrickleBytes);
        o->setProperty ("trickleBytes", r.trickleBytes);
        // A juce::var counts references to its object and frees it with the last one, so the
        // unique_ptr has to give it up here.
        all->setProperty (path, juce::var (o.release()));
    }

    // Replaced in one step, so the server never reads half a file.
    const auto temp = folder.getChildFile ("routes.tmp");
    temp.replaceWithText (juce::JSON::toString (juce::var (all.release())));
    temp.moveFileTo (folder.getChildFile ("routes.json"));
}

juce::StringArray LoopbackServer::requests() const
{
    return loggedLines (folder.getChildFile ("requests.log"));
}

// The count is a total since the server started, not an increase. Requests are logged before a
// reply's stall, so this can return while the client is still waiting for its answer.
bool LoopbackServer::waitForRequests (int count, int timeoutMs) const
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (requests().size() < count)
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::Thread::sleep (20);
    }

    return true;
}
} // namespace bv3ntest
