#pragma once
// Analytics without an analytics service. Events and user properties become JSON lines: the frame thread
// only formats a line and gathers it, handing the frame's lines over once a frame (or once a batch is full); a writer
// thread appends it to the events file in the data directory and posts batches of lines to the intake ("POST
// <intake>/analytics/batch", one JSON object a line). A batch the intake refuses stays queued and goes with the next
// one. The user id is kept only as a digest.
//
// Remote configuration is fetched with "GET <remote config>/remote-config" (an object "values" of string
// values) through the engine's HTTP client. A fetch inside the cache expiration of the last success answers
// from the cache; an answer 429 with {"throttledUntilMs": N} throttles every fetch until then.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/frame_service.h"
#include "engine/services/analytics.h"
#include "engine/services/completion_queue.h"
#include "engine/services/scripted_outcomes.h"

namespace engine::services {

struct SimulatedAnalyticsOptions {
    std::filesystem::path eventsFile;  // empty: lines are only posted
    std::string intakeAddress;         // empty: lines are only written
    std::string remoteConfigAddress;   // empty: every fetch fails
    std::string deviceId;              // makes the messaging token
    size_t batchSize = 200;            // lines per post at most
    double flushSeconds = 0.5;         // a partial batch waits at most this long
};

struct SimulatedDependencyOutcome {
    DependencyStatus status = DependencyStatus::Available;
    int frames = 1;
};

class SimulatedAnalytics : public AnalyticsService, public engine::FrameService {
public:
    enum class CallKind {
        CheckDependencies,
        Collection,
        SessionTimeout,
        Event,
        UserProperty,
        UserId,
        Screen,
        Defaults,
        Fetch,
        Activate
    };
    struct Call {
        CallKind kind;
        std::string name;  // the event, property or screen name; never a user id
    };

    explicit SimulatedAnalytics(SimulatedAnalyticsOptions options);
    ~SimulatedAnalytics() override;  // writes and posts what is queued, then stops the writer

    void CheckAndFixDependencies(std::function<void(DependencyStatus)> done) override;
    void SetAnalyticsCollectionEnabled(bool enabled) override;
    void SetSessionTimeoutSeconds(int64_t seconds) override;
    void LogEvent(std::string_view name, std::span<const AnalyticsParameter> parameters) override;
    void SetUserProperty(std::string_view name, std::string_view value) override;
    void SetUserId(std::string_view userId) override;
    void SetCurrentScreen(std::string_view screenName, std::string_view screenClass) override;
    void SetDefaults(std::vector<std::pair<std::string, std::string>> defaults, std::function<void()> done) override;
    void Fetch(int64_t cacheExpirationSeconds, std::function<void(FetchTaskStatus)> done) override;
    void Activate(std::function<void(bool)> done) override;
    const FetchInfo& Info() const override { return _info; }
    RemoteValue GetValue(std::string_view key) const override;
    void SetTokenReceived(std::function<void(const std::string&)> handler) override;
    void SetMessageReceived(std::function<void(const std::string&, const std::string&)> handler) override;

    ScriptedOutcomes<SimulatedDependencyOutcome>& DependencyOutcomes() { return _dependencyOutcomes; }
    // Calls are recorded only when asked, so the hot path stays free of allocations in benchmarks.
    void RecordCalls(bool record) { _record = record; }
    const std::vector<Call>& Calls() const { return _calls; }
    // Blocks until the writer has written and tried to post every line handed over so far.
    void Flush();
    size_t LinesPosted() const;
    void DeliverCompletions() override;  // hands the frame's lines to the writer
    // Delivers a push message, as the messaging service would.
    void DeliverMessage(const std::string& from, const std::string& data);

private:
    void Enqueue(std::string_view line);
    void HandOver();  // the lines gathered on the frame thread to the writer
    void Writer();
    void Record(CallKind kind, std::string_view name);
    static int64_t NowMs();

    SimulatedAnalyticsOptions _options;
    bool _collection = true;
    bool _record = true;
    std::vector<Call> _calls;
    ScriptedOutcomes<SimulatedDependencyOutcome> _dependencyOutcomes;
    CompletionQueue _queue;

    std::map<std::string, std::string, std::less<>> _defaults, _fetched, _active;
    FetchInfo _info;
    bool _hasFetched = false;
    int64_t _lastSuccessMs = 0;
    std::function<void(const std::string&, const std::string&)> _onMessage;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);

    // Shared with the writer thread.
    mutable std::mutex _mutex;
    std::condition_variable _wake, _idle;
    std::string _scratch;  // the frame thread's line being built
    std::string _local;    // lines of this frame, not yet handed to the writer
    size_t _localLines = 0;
    bool _joinedEngine = false;
    std::string _incoming;  // lines handed over, each ending in a new line
    uint64_t _incomingLines = 0;
    bool _flushWanted = false;
    uint64_t _handedOver = 0, _handled = 0;
    size_t _posted = 0;
    bool _stopping = false;
    std::thread _writer;
};

}  // namespace engine::services
