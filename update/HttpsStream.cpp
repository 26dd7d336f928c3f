#include "update/HttpsStream.h"

#include "processor/Utf8Text.h"
#include "update/CurlUrl.h"
#include "update/DetachedWork.h"
#include "update/OwnNameLookup.h"

#include <curl/curl.h>

#include <strings.h>

#include <cstring>
#include <limits>

namespace fwc::upd
{
namespace
{
constexpr size_t pauseAbove = 256 * 1024; // buffered body before the transfer waits for the reader

void initialiseCurl()
{
    static const bool done = [] {
        // A request stopped during its name lookup leaves libcurl's resolver thread to end
        // on its own (CURLOPT_QUICK_EXIT), which may be after the plug-in is unloaded, so
        // libcurl stays loaded for the life of the process. Its version record lies inside
        // it, wherever it is linked from. (Where libcurl refuses the option, the lookup
        // runs on a thread of ours instead, which runDetached keeps loaded.)
        keepImageLoaded (curl_version_info (CURLVERSION_NOW));
        return curl_global_init (CURL_GLOBAL_DEFAULT) == CURLE_OK;
    }();
    juce::ignoreUnused (done);
}

struct Origin
{
    juce::String scheme, host, port;
    bool valid = false;

    juce::String text() const { return scheme + "://" + host + ":" + port; }
};

Origin originOf (const juce::String& address)
{
    Origin origin;
    auto* url = curl_url();

    if (url != nullptr && curl_url_set (url, CURLUPART_URL, address.toRawUTF8(), 0) == CURLUE_OK)
    {
        origin.scheme = urlPart (url, CURLUPART_SCHEME).toLowerCase();
        origin.host = urlPart (url, CURLUPART_HOST).toLowerCase();
        origin.port = urlPart (url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
        origin.valid = origin.scheme.isNotEmpty() && origin.host.isNotEmpty();
    }

    curl_url_cleanup (url);
    return origin;
}

juce::String resolve (const juce::String& base, const std::string& reference)
{
    juce::String result;
    auto* url = curl_url();

    if (url != nullptr && curl_url_set (url, CURLUPART_URL, base.toRawUTF8(), 0) == CURLUE_OK
        && curl_url_set (url, CURLUPART_URL, reference.c_str(), 0) == CURLUE_OK)
        result = urlPart (url, CURLUPART_URL);

    curl_url_cleanup (url);
    return result;
}

bool isRedirect (int code)
{
    return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

bool startsWithIgnoringCase (const char* data, size_t size, const char* prefix)
{
    const auto length = strlen (prefix);
    return size >= length && strncasecmp (data, prefix, length) == 0;
}

// A folded line, or white space between a name and its colon (RFC 9112, 5.1 and 5.2):
// libcurl reads no length out of such a line, while another reader of the same reply may.
bool isDoubtfulHeaderLine (const char* data, size_t size)
{
    if (data[0] == ' ' || data[0] == '\t')
        return true;

    const auto* colon = static_cast<const char*> (std::memchr (data, ':', size));
    return colon != nullptr && colon > data && (colon[-1] == ' ' || colon[-1] == '\t');
}

// A header's value after its name, trimmed; empty when it is not well-formed UTF-8.
juce::String headerValue (const char* data, size_t size, size_t nameLength)
{
    return utf8Text (data + nameLength, size - nameLength).value_or (juce::String()).trim();
}

// A Content-Length value as its digits without leading zeros: one number, or a list of
// the same number (RFC 9112, 6.3). Empty when it is anything else (no number, a sign,
// other characters, numbers that differ), which leaves the body's end unknown.
juce::String lengthDigits (const juce::String& text)
{
    juce::String digits;

    for (auto item : juce::StringArray::fromTokens (text, ",", {}))
    {
        item = item.trim();

        if (item.isEmpty())
            continue;

        if (! item.containsOnly ("0123456789"))
            return {};

        auto value = item.trimCharactersAtStart ("0");
        if (value.isEmpty())
            value = "0";

        if (digits.isNotEmpty() && value != digits)
            return {};

        digits = value;
    }

    return digits;
}

// CURLOPT_QUICK_EXIT's number, for headers older than 7.87: a libcurl of 7.87 or later
// takes it whatever the headers the plug-in was built with, an older one refuses it.
constexpr auto quickExitOption = (CURLoption) (CURLOPTTYPE_LONG + 322);

// True when libcurl took the option: closing a request during its name lookup then leaves
// the lookup to end on its own. Refused (libcurl before 7.87), closing would wait for it.
bool leaveLookupsToEndOnTheirOwn (CURL* handle)
{
    return curl_easy_setopt (handle, quickExitOption, 1L) == CURLE_OK;
}
} // namespace

juce::String loopbackHttpOrigin (const juce::String& base)
{
    const auto origin = originOf (base);

    if (! origin.valid || origin.scheme != "http")
        return {};

    if (origin.host == "127.0.0.1" || origin.host == "localhost" || origin.host == "[::1]")
        return origin.text();

    return {};
}

bool isAllowedAddress (const juce::String& address, const juce::String& plainHttpOrigin)
{
    const auto origin = originOf (address);

    if (! origin.valid)
        return false;

    if (origin.scheme == "https")
        return true;

    return origin.scheme == "http" && plainHttpOrigin.isNotEmpty() && origin.text() == plainHttpOrigin;
}

HttpsStream::HttpsStream (const juce::String& address, TransportOptions opts)
    : firstAddress (address), options (std::move (opts))
{
    initialiseCurl();
    multi = curl_multi_init();
}

HttpsStream::~HttpsStream()
{
    stopRequest();

    if (multi != nullptr)
        curl_multi_cleanup (static_cast<CURLM*> (multi));
}

bool HttpsStream::connect()
{
    auto address = firstAddress;

    if (options.deadlineMs > 0)
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (options.deadlineMs);

    for (int hop = 0;; ++hop)
    {
        if (! isAllowedAddress (address, options.plainHttpOrigin) || ! startRequest (address))
            return false;

        pumpUntil ([this] { return headersDone; });

        if (! headersDone || cancelled.load())
            return false;

        if (! isRedirect (status))
            return true;

        if (hop >= options.maxRedirects || location.empty())
            return false;

        address = resolve (address, location);
        stopRequest();
    }
}

bool HttpsStream::startRequest (const juce::String& address)
{
    stopRequest();

    if (multi == nullptr || cancelled.load())
        return false;

    auto* handle = curl_easy_init();

    if (handle == nullptr)
        return false;

    easy = handle;
    currentAddress = address;
    requestStart = std::chrono::steady_clock::now();
    connectedAt.reset();

    // A request removed during its name lookup must never wait for it: a name server that
    // never answers would hold whoever closes the request. libcurl 7.87 and later leave the
    // lookup to end on its own when told so; where libcurl refuses that, it never looks a
    // name up itself (OwnNameLookup).
    const auto quickExit = leaveLookupsToEndOnTheirOwn (handle);

    if (! quickExit)
    {
        auto until = requestStart + std::chrono::milliseconds (options.timeoutMs);

        if (deadline.has_value())
            until = juce::jmin (until, *deadline);

        ownLookup = std::make_unique<OwnNameLookup>();

        if (! ownLookup->prepare (handle, address, until, cancelled))
        {
            refusal = ownLookup->refusal();
            return false;
        }
    }

    // The lookup above, when there was one, took its part of the time to connect.
    const auto lookupMs = (long) std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - requestStart).count();
    const auto connectMs = juce::jmax (1L, (long) options.timeoutMs - lookupMs);

    // libcurl's floor (an average under a byte a second, over its own window of some
    // seconds, for this long) counts body bytes only. It stays as a backstop a second
    // behind the time rules of brokeATimeRule, which decide.
    const auto floorSeconds = (long) (juce::jmax (1, (options.timeoutMs + 999) / 1000) + 1);
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt (handle, CURLOPT_PROTOCOLS_STR, "http,https");
#else
    curl_easy_setopt (handle, CURLOPT_PROTOCOLS, (long) (CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    curl_easy_setopt (handle, CURLOPT_URL, address.toRawUTF8());
    curl_easy_setopt (handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt (handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt (handle, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
    curl_easy_setopt (handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt (handle, CURLOPT_LOW_SPEED_TIME, floorSeconds);
    curl_easy_setopt (handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt (handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt (handle, CURLOPT_HEADERFUNCTION, headerCallback);
    curl_easy_setopt (handle, CURLOPT_HEADERDATA, this);
    curl_easy_setopt (handle, CURLOPT_WRITEFUNCTION, bodyCallback);
    curl_easy_setopt (handle, CURLOPT_WRITEDATA, this);

    if (options.userAgent.isNotEmpty())
        curl_easy_setopt (handle, CURLOPT_USERAGENT, options.userAgent.toRawUTF8());

    if (options.caFile != juce::File())
        curl_easy_setopt (handle, CURLOPT_CAINFO, options.caFile.getFullPathName().toRawUTF8());

    return curl_multi_add_handle (static_cast<CURLM*> (multi), handle) == CURLM_OK;
}

void HttpsStream::stopRequest()
{
    if (easy != nullptr)
    {
        curl_multi_remove_handle (static_cast<CURLM*> (multi), static_cast<CURL*> (easy));
        curl_easy_cleanup (static_cast<CURL*> (easy));
        easy = nullptr;
    }

    ownLookup.reset(); // only once libcurl is done with what it was handed

    location.clear();
    headerDigits.clear();
    headersDone = finished = failed = paused = lengthRefused = false;
    atStatusLine = true;
    result = CURLE_OK;
    status = 0;
    headerLength = totalLength = -1;
    received = 0;
    buffer.clear();
    readPos = 0;
}

template <typename Done>
void HttpsStream::pumpUntil (Done done)
{
    auto* m = static_cast<CURLM*> (multi);

    // What arrived while nobody pumped is taken in before the time rules are asked, so
    // the time a reader spent away is not taken for a server that kept silent.
    while (easy != nullptr && ! done() && ! finished && ! cancelled.load())
    {
        int running = 0;

        if (curl_multi_perform (m, &running) != CURLM_OK)
        {
            failed = finished = true;
            break;
        }

        int left = 0;

        while (auto* info = curl_multi_info_read (m, &left))
        {
            if (info->msg == CURLMSG_DONE)
            {
                finished = true;
                result = (int) info->data.result;
            }
        }

        if (done() || finished)
            break;

        auto waitMs = 100;

        if (deadline.has_value())
        {
            const auto untilDeadline = std::chrono::duration_cast<std::chrono::milliseconds> (
                                           *deadline - std::chrono::steady_clock::now())
                                           .count();

            // A server that keeps sending a little never trips the other rules.
            if (untilDeadline <= 0)
            {
                failed = finished = true;
                break;
            }

            waitMs = (int) juce::jmin ((decltype (untilDeadline)) waitMs, untilDeadline);
        }

        if (brokeATimeRule())
        {
            failed = finished = true;
            break;
        }

        curl_multi_poll (m, nullptr, 0, waitMs, nullptr);
    }
}

bool HttpsStream::brokeATimeRule()
{
    const auto now = std::chrono::steady_clock::now();
    const auto timeout = std::chrono::milliseconds (options.timeoutMs);

    // The head's time counts from the connection (the time to make it is libcurl's
    // connect limit), seen here as the start of the transfer or the head's first line.
    if (! connectedAt.has_value())
    {
        curl_off_t untilTransfer = 0;

        if (atStatusLine
            && ! (curl_easy_getinfo (static_cast<CURL*> (easy), CURLINFO_PRETRANSFER_TIME_T, &untilTransfer) == CURLE_OK
                  && untilTransfer > 0))
            return false;

        connectedAt = now;
    }

    // The head must be whole within its time, however it trickles: libcurl's floor does
    // not see head bytes.
    if (! headersDone)
        return now - *connectedAt >= timeout;

    // While the reader holds the transfer back, the silence is not the server's.
    if (paused)
        return false;

    if (now - lastBodyAt >= timeout)
        return true;

    if (options.progressWindowMs <= 0 || now - windowStart < std::chrono::milliseconds (options.progressWindowMs))
        return false;

    if (received - windowStartBytes < options.progressMinBytes)
        return true;

    windowStart = now;
    windowStartBytes = received;
    return false;
}

int HttpsStream::read (void* dest, int maxBytes)
{
    if (maxBytes <= 0 || easy == nullptr)
        return 0;

    pumpUntil ([this] { return available() > 0; });

    if (cancelled.load())
        return 0;

    const auto count = juce::jmin ((size_t) maxBytes, available());

    if (count == 0)
        return 0;

    memcpy (dest, buffer.data() + readPos, count);
    readPos += count;

    if (readPos == buffer.size())
    {
        buffer.clear();
        readPos = 0;
    }
    else if (readPos >= 65536)
    {
        buffer.erase (buffer.begin(), buffer.begin() + (std::ptrdiff_t) readPos);
        readPos = 0;
    }

    if (paused && available() < pauseAbove / 2)
    {
        // The time the reader held the transfer back is not the server's.
        paused = false;
        windowStart = lastBodyAt = std::chrono::steady_clock::now();
        windowStartBytes = received;
        curl_easy_pause (static_cast<CURL*> (easy), CURLPAUSE_CONT);
    }

    return (int) count;
}

bool HttpsStream::isExhausted() const
{
    return available() == 0 && (finished || failed || cancelled.load() || easy == nullptr);
}

bool HttpsStream::isError() const
{
    return cancelled.load() || failed || (finished && result != CURLE_OK);
}

void HttpsStream::cancel()
{
    cancelled = true;

    if (multi != nullptr)
        curl_multi_wakeup (static_cast<CURLM*> (multi));
}

size_t HttpsStream::onHeader (const char* data, size_t size)
{
    if (cancelled.load())
        return 0;

    // Trailers after the body's headers never change where the body ends.
    if (headersDone || size == 0)
        return size;

    // Only the first line of a reply starts its state afresh: a header that merely
    // begins with "HTTP/" is a header.
    if (atStatusLine)
    {
        atStatusLine = false;
        location.clear();
        headerLength = -1;
        headerDigits.clear();
        lengthRefused = false;
        return size;
    }

    // libcurl ends the head at the first line that begins with CR or LF, whatever follows
    // on it, and takes the rest as the body; the head ends there for us too.
    if (data[0] == '\r' || data[0] == '\n')
        return endHead ((size == 1 && data[0] == '\n') || (size == 2 && data[1] == '\n')) ? size : 0;

    // Ends the transfer at the headers: the reply never counts as arrived.
    if (isDoubtfulHeaderLine (data, size))
    {
        failed = true;
        return 0;
    }

    if (startsWithIgnoringCase (data, size, "location:"))
    {
        // A location that is not text is none, so the redirect fails.
        location = headerValue (data, size, 9).toStdString();
    }
    else if (startsWithIgnoringCase (data, size, "content-length:"))
    {
        const auto digits = lengthDigits (headerValue (data, size, 15));

        // A length that is not one number, or two that differ, leaves the end of the body
        // open to more than one reading.
        if (digits.isEmpty() || (headerDigits.isNotEmpty() && digits != headerDigits))
            lengthRefused = true;

        headerDigits = digits;

        // More digits than an int64 holds is a length past any limit, not a wrapped number.
        if (digits.isEmpty())
            headerLength = -1;
        else
            headerLength = digits.length() > 18 ? std::numeric_limits<juce::int64>::max() : digits.getLargeIntValue();
    }

    return size;
}

bool HttpsStream::endHead (bool emptyLine)
{
    long code = 0;
    curl_easy_getinfo (static_cast<CURL*> (easy), CURLINFO_RESPONSE_CODE, &code);

    // libcurl reads what follows a 101 as the body of a protocol it switched to; a line
    // that is not empty ended the head early, and what was left of it is body now.
    if (lengthRefused || ! emptyLine || code == 101)
    {
        failed = true;
        return false;
    }

    if (code >= 200) // another interim 1xx reply is followed by the real one
    {
        status = (int) code;
        totalLength = headerLength;
        headersDone = true;

        // The body's pace and stalls are measured from here.
        windowStart = lastBodyAt = std::chrono::steady_clock::now();
        windowStartBytes = received;
    }
    else
    {
        atStatusLine = true;
    }

    return true;
}

size_t HttpsStream::onBody (const char* data, size_t size)
{
    if (cancelled.load())
        return 0;

    if (isRedirect (status))
        return size; // the body of a redirect is not read

    if (received + (juce::int64) size > options.maxBytes)
    {
        failed = true;
        return 0;
    }

    if (available() >= pauseAbove)
    {
        paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }

    buffer.insert (buffer.end(), data, data + size);
    received += (juce::int64) size;

    if (size > 0)
        lastBodyAt = std::chrono::steady_clock::now();

    return size;
}

size_t HttpsStream::headerCallback (char* data, size_t size, size_t count, void* user)
{
    return static_cast<HttpsStream*> (user)->onHeader (data, size * count);
}

size_t HttpsStream::bodyCallback (char* data, size_t size, size_t count, void* user)
{
    return static_cast<HttpsStream*> (user)->onBody (data, size * count);
}
} // namespace fwc::upd
