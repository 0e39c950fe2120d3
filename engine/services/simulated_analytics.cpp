/*
 * Turns analytics calls into JSON lines and carries them from the frame thread to a writer thread,
 * which appends them to a file and posts them in batches. Lines gather in _local without a lock,
 * move to _incoming under _mutex, and the writer swaps them out before doing slow work. The
 * running totals _handedOver and _handled let Flush wait for the writer. Remote configuration runs
 * separately on the frame thread: Fetch fills _fetched, Activate copies it to _active, and
 * GetValue reads _active before _defaults. Answers to callers go through _queue, so they arrive
 * after the call that asked for them has returned.
 */
#include "engine/services/simulated_analytics.h"

#include <curl/curl.h>
#include <openssl/sha.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/net/http_client.h"
#include "engine/services/simulated_credentials.h"

namespace engine::services {

std::string_view DependencyStatusName(DependencyStatus status) {
    switch (status) {
        case DependencyStatus::Available:
            return "Available";
        case DependencyStatus::UnavailableDisabled:
            return "UnavailableDisabled";
        case DependencyStatus::UnavailableInvalid:
            return "UnavailableInvalid";
        case DependencyStatus::UnavailableMissing:
            return "UnavailableMissing";
        case DependencyStatus::UnavailablePermission:
            return "UnavailablePermission";
        case DependencyStatus::UnavailableUpdaterequired:
            return "UnavailableUpdaterequired";
        case DependencyStatus::UnavailableUpdating:
            return "UnavailableUpdating";
        case DependencyStatus::UnavailableOther:
            return "UnavailableOther";
    }
    // Reached only by a number cast to the enum that matches no enumerator. With no default label
    // in the switch, compilers can still warn when a new enumerator lacks a case.
    return "UnavailableOther";
}

// Matches the whole text without regard to case: "TRUE" and "On" are true, while an empty text,
// "2" or " true" with its leading space are false. The lambda takes unsigned char because
// std::tolower is undefined for negative values.
bool RemoteValue::AsBool() const {
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower == "true" || lower == "1" || lower == "yes" || lower == "on";
}

// Reads the longest numeric prefix, whatever the locale: "2.5x" gives 2.5. On text that doesn't
// start with a number from_chars leaves v alone, so the result is 0.
double RemoteValue::AsDouble() const {
    double v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

int64_t RemoteValue::AsLong() const {
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // Text that isn't an integer to its last character is read again as a double and cut toward
    // zero. "3.7" stops the first parse at the point, then gives 3.7 and so 3; "abc" gives 0.
    if (ec != std::errc() || end != text.data() + text.size()) return static_cast<int64_t>(AsDouble());
    return v;
}

namespace {

// Writes the text as a quoted JSON string. Escaping the newline also protects the framing: the
// writer splits its input at '\n', so a raw one inside a name or value would break one record into
// two.
void AppendEscaped(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                    out += buffer;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

void AppendNumber(std::string& out, int64_t v) {
    // The longest int64_t takes 20 characters, a sign and 19 digits, so to_chars can't run out of
    // room and ec needs no check.
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    out.append(buffer, end);
}

void AppendNumber(std::string& out, double v) {
    // JSON has no notation for NaN or infinity; printing them as they are would make the whole
    // line unparsable.
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char buffer[32];
    // Without a precision, to_chars writes the shortest text that reads back as the same double:
    // 0.1 stays "0.1". That takes at most 24 characters.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    out.append(buffer, end);
}

// Keeps the first 8 of the 32 hash bytes as 16 lowercase hex digits, high half of each byte first:
// 0xAF becomes "af". The shorter digest still gives the same text for the same input.
std::string Digest(std::string_view text) {
    unsigned char sha[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), sha);
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (int i = 0; i < 8; ++i) {
        hex += digits[sha[i] >> 4];
        hex += digits[sha[i] & 15];
    }
    return hex;
}

// Swallows the answer body, which libcurl would otherwise print to standard output. It must claim
// the full byte count, since a smaller one makes libcurl abort the transfer.
size_t Discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

// One batch to the intake; true on a 2xx answer.
bool PostBatch(const std::string& url, const std::string& body) {
    CURL* curl = curl_easy_init();
    if (!curl) return false;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/x-ndjson");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying the data, so body must stay alive and unchanged
    // until curl_easy_perform returns. The size is set separately, so the body isn't measured with
    // strlen.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // Bounds how long one post can hold the writer, and with it a Flush or the destructor waiting
    // for that thread. CURLOPT_NOSIGNAL below keeps timeouts from using signals, which are
    // unsuitable in a program with several threads.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 5L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return rc == CURLE_OK && status >= 200 && status < 300;
}

}  // namespace

SimulatedAnalytics::SimulatedAnalytics(SimulatedAnalyticsOptions options) : _options(std::move(options)) {
    // Curl must be set up before the thread that posts with it exists. The thread starts in the
    // constructor's body, when the members it reads have been built.
    engine::net::InitializeCurl();
    _writer = std::thread([this] { Writer(); });
}

// The order matters. Clearing *_alive first makes a configuration poll still in flight return
// before it touches this object, and leaving the engine ends the per-frame calls. The last lines
// are handed over before _stopping is set, so the pass that sees the flag also takes those lines.
SimulatedAnalytics::~SimulatedAnalytics() {
    *_alive = false;
    if (_joinedEngine)
        if (Engine* engine = Engine::Current()) engine->RemoveFrameService(this);
    HandOver();
    {
        std::lock_guard lock(_mutex);
        // Set under the mutex, so the writer can't miss the change between testing its wait
        // condition and going to sleep.
        _stopping = true;
    }
    _wake.notify_all();
    _writer.join();
}

// Wall clock rather than a steady one, because the values stamp events and are compared with the
// throttle end the server sends as an absolute time.
int64_t SimulatedAnalytics::NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void SimulatedAnalytics::Record(CallKind kind, std::string_view name) {
    if (_record) _calls.push_back({kind, std::string(name)});
}

void SimulatedAnalytics::Enqueue(std::string_view line) {
    // Lines gather on this thread and go to the writer in one step: at the start of each frame, or at once
    // when a batch is full. The frame thread takes the writer's lock once a frame, not once an event.
    _local.append(line);
    _local += '\n';
    // With a batchSize of 200 the 200th line goes over at once, and the frame service isn't needed
    // for it.
    if (++_localLines >= _options.batchSize) return HandOver();
    // Joins the engine lazily, because events may be logged before one exists. The attempt repeats
    // with each line until it succeeds; meanwhile lines wait for a full batch, a Flush or the
    // destructor.
    if (!_joinedEngine)
        if (Engine* engine = Engine::Current()) {
            engine->AddFrameService(this);
            _joinedEngine = true;
        }
}

// Runs on the thread that logs, since _local and _localLines are used without a lock. _handedOver
// is a running total that isn't reset, unlike _incomingLines, which the writer zeroes as it takes
// the lines.
void SimulatedAnalytics::HandOver() {
    if (_localLines == 0) return;
    bool full;
    {
        std::lock_guard lock(_mutex);
        _incoming.append(_local);
        _incomingLines += _localLines;
        _handedOver += _localLines;
        full = _incomingLines >= _options.batchSize;
    }
    _local.clear();
    _localLines = 0;
    // The writer looks every 100 ms by itself; it is woken early only for a full batch.
    if (full) _wake.notify_one();
}

void SimulatedAnalytics::DeliverCompletions() {
    HandOver();
}

// Each pass takes what has arrived, writes it to the file, queues it for the intake, posts if a
// batch is due, then reports progress. The outbox, retry times and file belong to this thread
// alone and need no lock.
void SimulatedAnalytics::Writer() {
    std::ofstream file;
    if (!_options.eventsFile.empty()) {
        std::error_code ec;
        // The error_code overload doesn't throw, which matters because an exception leaving a
        // thread's function ends the program. If the file can't be opened, the pass skips writing
        // and still posts.
        std::filesystem::create_directories(_options.eventsFile.parent_path(), ec);
        file.open(_options.eventsFile, std::ios::app | std::ios::binary);
    }
    const std::string url = _options.intakeAddress.empty() ? "" : _options.intakeAddress + "/analytics/batch";
    std::deque<std::string> outbox;
    std::string taken;
    auto lastPost = std::chrono::steady_clock::now();
    auto retryAfter = lastPost;
    std::unique_lock lock(_mutex);
    for (;;) {
        _wake.wait_for(lock, std::chrono::milliseconds(100), [&] { return _stopping || _flushWanted; });
        _flushWanted = false;
        // taken is empty here, so the swap empties _incoming in constant time and hands its old
        // buffer back for reuse. The lock is held only briefly.
        taken.swap(_incoming);
        const uint64_t count = std::exchange(_incomingLines, 0);
        const bool stopping = _stopping;
        // File and network work runs unlocked, so a slow disk or a post that waits for its timeout
        // doesn't stall the frame thread in HandOver.
        lock.unlock();
        if (file.is_open() && !taken.empty()) {
            file.write(taken.data(), static_cast<std::streamsize>(taken.size()));
            file.flush();
        }
        if (!url.empty()) {
            // Each line ends in '\n', so find succeeds for every start inside the text. For
            // "a\nb\n" the passes cover 0 to 1 and 2 to 3, then start is 4 and the loop ends.
            for (size_t start = 0, end; start < taken.size(); start = end + 1) {
                end = taken.find('\n', start);
                outbox.emplace_back(taken, start, end - start);
            }
        }
        taken.clear();

        size_t posted = 0;
        const auto now = std::chrono::steady_clock::now();
        // A post is due with a full batch, when flushSeconds have passed since the last successful
        // one, or at shutdown. Comparing in seconds as a double allows fractions such as 0.5.
        const bool due = outbox.size() >= _options.batchSize ||
                         now - lastPost >= std::chrono::duration<double>(_options.flushSeconds) || stopping;
        // Once due, the loop drains the outbox, the partial batch included: 450 lines with a
        // batchSize of 200 go as 200, 200 and 50. It needs a batchSize of at least 1, since n is
        // what shrinks the outbox.
        while (!outbox.empty() && due && now >= retryAfter) {
            const size_t n = std::min(outbox.size(), _options.batchSize);
            std::string body;
            for (size_t i = 0; i < n; ++i) body += outbox[i] + "\n";
            if (!PostBatch(url, body)) {
                retryAfter = now + std::chrono::seconds(1);  // the lines wait for the next batch
                break;
            }
            // Lines leave the outbox only after a 2xx answer, so a refused batch stays at the
            // front and the order is kept. A batch that was received but whose answer got lost is
            // sent again.
            outbox.erase(outbox.begin(), outbox.begin() + static_cast<std::ptrdiff_t>(n));
            posted += n;
            lastPost = now;
        }
        lock.lock();
        _posted += posted;
        // Counts the lines this pass took, whether or not the intake accepted them. Otherwise an
        // unreachable intake would keep Flush waiting forever.
        _handled += count;
        _idle.notify_all();
        if (stopping && _incoming.empty()) return;
    }
}

void SimulatedAnalytics::Flush() {
    HandOver();
    std::unique_lock lock(_mutex);
    // The target is fixed under the lock. With 1000 lines handed over so far and 940 handled, the
    // wait ends when _handled reaches 1000, and lines added later don't prolong it.
    const uint64_t target = _handedOver;
    _flushWanted = true;
    _wake.notify_one();
    _idle.wait(lock, [&] { return _handled >= target; });
}

size_t SimulatedAnalytics::LinesPosted() const {
    std::lock_guard lock(_mutex);
    return _posted;
}

// The scripted outcome is taken now, not on delivery, so overlapping calls get outcomes in the
// order they were made. done is called unchecked and must not be empty.
void SimulatedAnalytics::CheckAndFixDependencies(std::function<void(DependencyStatus)> done) {
    Record(CallKind::CheckDependencies, {});
    const SimulatedDependencyOutcome outcome = _dependencyOutcomes.Next();
    _queue.Post([outcome, done = std::move(done)] { done(outcome.status); }, outcome.frames);
}

// Affects only lines not yet built: those already gathered are still written and posted. Calls are
// recorded even while collection is off.
void SimulatedAnalytics::SetAnalyticsCollectionEnabled(bool enabled) {
    Record(CallKind::Collection, enabled ? "on" : "off");
    _collection = enabled;
}

void SimulatedAnalytics::SetSessionTimeoutSeconds(int64_t seconds) {
    Record(CallKind::SessionTimeout, std::to_string(seconds));
}

// Builds one line such as {"t":1700000000000,"event":"level_up","params":{"level":3}}. Parameters
// keep the caller's order, and repeated names aren't merged. Enqueue copies the text, so _scratch
// is free for the next event.
void SimulatedAnalytics::LogEvent(std::string_view name, std::span<const AnalyticsParameter> parameters) {
    Record(CallKind::Event, name);
    if (!_collection) return;
    std::string& line = _scratch;  // reused: no allocation once it has grown
    line.clear();
    line += R"({"t":)";
    AppendNumber(line, NowMs());
    line += R"(,"event":)";
    AppendEscaped(line, name);
    line += R"(,"params":{)";
    bool first = true;
    for (const AnalyticsParameter& p : parameters) {
        if (!first) line += ',';
        first = false;
        AppendEscaped(line, p.name);
        line += ':';
        // Strings are quoted and escaped; other alternatives go to the AppendNumber overload that
        // fits their type, so integers aren't rounded through a double.
        std::visit(
            [&](const auto& v) {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, std::string>)
                    AppendEscaped(line, v);
                else
                    AppendNumber(line, v);
            },
            p.value);
    }
    line += "}}";
    Enqueue(line);
}

void SimulatedAnalytics::SetUserProperty(std::string_view name, std::string_view value) {
    Record(CallKind::UserProperty, name);
    if (!_collection) return;
    std::string line = R"({"t":)";
    AppendNumber(line, NowMs());
    line += R"(,"property":)";
    AppendEscaped(line, name);
    line += R"(,"value":)";
    AppendEscaped(line, value);
    line += '}';
    Enqueue(std::move(line));
}

void SimulatedAnalytics::SetUserId(std::string_view userId) {
    // The name is left empty so that the id doesn't end up in the list of calls.
    Record(CallKind::UserId, {});
    if (!_collection) return;
    std::string line = R"({"t":)";
    AppendNumber(line, NowMs());
    // The digest consists of hex digits only, so it can go between quotes without escaping.
    line += R"(,"userIdDigest":")" + Digest(userId) + "\"}";
    Enqueue(std::move(line));
}

void SimulatedAnalytics::SetCurrentScreen(std::string_view screenName, std::string_view screenClass) {
    Record(CallKind::Screen, screenName);
    const AnalyticsParameter params[] = {{"screen_name", std::string(screenName)},
                                         {"screen_class", std::string(screenClass)}};
    // Recording is paused so that LogEvent doesn't add an Event entry beside the Screen one. The
    // earlier setting is restored instead of true, because recording may have been off already.
    const bool record = _record;
    _record = false;
    LogEvent("screen_view", params);
    _record = record;
}

// Replaces the whole set: earlier defaults not listed again are gone, and the last of two equal
// keys wins. The values apply at once; only done waits for the queue.
void SimulatedAnalytics::SetDefaults(std::vector<std::pair<std::string, std::string>> defaults,
                                     std::function<void()> done) {
    Record(CallKind::Defaults, {});
    _defaults.clear();
    for (auto& [k, v] : defaults) _defaults[k] = v;
    _queue.Post([done = std::move(done)] {
        if (done) done();
    });
}

// Checks in order for a running throttle, a fresh cache and a missing address, and only then sends
// a request. The throttle comes first, so it fails even a fetch the cache could have answered.
void SimulatedAnalytics::Fetch(int64_t cacheExpirationSeconds, std::function<void(FetchTaskStatus)> done) {
    Record(CallKind::Fetch, std::to_string(cacheExpirationSeconds));
    const int64_t now = NowMs();
    auto finish = [this, done](FetchTaskStatus status) {
        _queue.Post([done, status] {
            if (done) done(status);
        });
    };
    if (now < _info.throttledEndTimeMs) {
        _info.lastFetchStatus = LastFetchStatus::Failure;
        _info.failureReason = FetchFailureReason::Throttled;
        return finish(FetchTaskStatus::Failed);
    }
    // An expiration of 3600 keeps the last success fresh for 3,600,000 ms. With 0 the comparison
    // fails as soon as the clock equals or passes the last success, which forces a request.
    if (_hasFetched && now - _lastSuccessMs < cacheExpirationSeconds * 1000) {
        _info.lastFetchStatus = LastFetchStatus::Success;
        return finish(FetchTaskStatus::Completed);  // still fresh: no request
    }
    if (_options.remoteConfigAddress.empty()) {
        _info.lastFetchStatus = LastFetchStatus::Failure;
        _info.failureReason = FetchFailureReason::Error;
        return finish(FetchTaskStatus::Failed);
    }
    _info.lastFetchStatus = LastFetchStatus::Pending;
    auto operation = engine::net::HttpClient::Default().Get(_options.remoteConfigAddress + "/remote-config");
    // The client completes on this thread; poll its result once a frame until it is done.
    auto alive = _alive;
    // The closure holds a shared pointer to itself so that it can queue itself again each frame.
    // That cycle keeps it alive between polls and has to be broken by hand at the end.
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [this, alive, operation, done, poll] {
        // Tested before any member is used, since the object may be gone by the time the poll
        // runs. The closure shares ownership of the flag, so reading it stays valid.
        if (!*alive) return;
        if (!operation->IsDone()) return _queue.Post(*poll);
        rapidjson::Document body;
        body.Parse<rapidjson::kParseIterativeFlag>(operation->Body().c_str());
        FetchTaskStatus status = FetchTaskStatus::Failed;
        if (operation->Status() == 429) {
            _info.lastFetchStatus = LastFetchStatus::Failure;
            _info.failureReason = FetchFailureReason::Throttled;
            // A minute is the fallback; an integer throttledUntilMs in the answer replaces it with
            // the server's own end time.
            _info.throttledEndTimeMs = NowMs() + 60'000;
            if (!body.HasParseError() && body.IsObject() && body.HasMember("throttledUntilMs") &&
                body["throttledUntilMs"].IsInt64())
                _info.throttledEndTimeMs = body["throttledUntilMs"].GetInt64();
        } else if (operation->Succeeded() && !body.HasParseError() && body.IsObject() && body.HasMember("values") &&
                   body["values"].IsObject()) {
            // Cleared only once the answer has proved usable, so a failed fetch leaves the earlier
            // values in place. Keys missing from the new answer disappear.
            _fetched.clear();
            // Scalars become text: true gives "true", 5 gives "5", 2.5 gives "2.5". Integers are
            // tested before general numbers to keep all their digits. Nulls, arrays and objects
            // are skipped.
            for (const auto& m : body["values"].GetObject()) {
                std::string value;
                if (m.value.IsString())
                    value = m.value.GetString();
                else if (m.value.IsBool())
                    value = m.value.GetBool() ? "true" : "false";
                else if (m.value.IsInt64())
                    value = std::to_string(m.value.GetInt64());
                else if (m.value.IsNumber())
                    AppendNumber(value, m.value.GetDouble());
                else
                    continue;
                _fetched[m.name.GetString()] = value;
            }
            _hasFetched = true;
            _lastSuccessMs = NowMs();
            _info.fetchTimeMs = _lastSuccessMs;
            _info.lastFetchStatus = LastFetchStatus::Success;
            status = FetchTaskStatus::Completed;
        } else {
            _info.lastFetchStatus = LastFetchStatus::Failure;
            _info.failureReason = FetchFailureReason::Error;
        }
        if (done) done(status);
        *poll = nullptr;  // breaks the cycle
    };
    _queue.Post(*poll);
}

void SimulatedAnalytics::Activate(std::function<void(bool)> done) {
    Record(CallKind::Activate, {});
    // Compared before the copy, which would make the two maps equal. Until a fetch has succeeded
    // nothing is activated and done gets false.
    const bool changed = _hasFetched && _active != _fetched;
    if (_hasFetched) _active = _fetched;
    _queue.Post([done = std::move(done), changed] {
        if (done) done(changed);
    });
}

// An activated value hides a default with the same key, and fetched values not yet activated
// aren't consulted. The maps' std::less<> lets a string_view be looked up without building a
// string.
RemoteValue SimulatedAnalytics::GetValue(std::string_view key) const {
    if (auto it = _active.find(key); it != _active.end()) return {it->second, RemoteValue::Source::Remote};
    if (auto it = _defaults.find(key); it != _defaults.end()) return {it->second, RemoteValue::Source::Default};
    return {};
}

void SimulatedAnalytics::SetTokenReceived(std::function<void(const std::string&)> handler) {
    if (!handler) return;
    const std::string token = SimulatedCredential(_options.deviceId, "messaging-token");
    _queue.Post([handler = std::move(handler), token] { handler(token); });
}

void SimulatedAnalytics::SetMessageReceived(std::function<void(const std::string&, const std::string&)> handler) {
    _onMessage = std::move(handler);
}

void SimulatedAnalytics::DeliverMessage(const std::string& from, const std::string& data) {
    // The message goes to the handler set at this moment, even if another replaces it before the
    // queue runs. With no handler set the message is dropped.
    auto handler = _onMessage;
    if (handler) _queue.Post([handler, from, data] { handler(from, data); });
}

}  // namespace engine::services
