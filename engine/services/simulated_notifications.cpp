/*
 * Keeps two lists, pending and delivered, and moves a notification from the first to the second
 * once the clock reaches its delivery time. The constructor does this for whatever came due
 * between runs; afterwards DeliverCompletions does it, for which Initialize or SetDelivered
 * registers the object with the current engine. Changes to the lists are written to the state
 * file, when one is set. Scheduling works only after Initialize has supplied the channels.
 */
#include "engine/services/simulated_notifications.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#include "engine/core/engine.h"
#include "engine/core/log.h"

namespace engine::services {

namespace {

void Write(rapidjson::Writer<rapidjson::StringBuffer>& w, const Notification& n) {
    w.StartObject();
    w.Key("id");
    w.Int64(n.id);
    w.Key("title");
    w.String(n.title.c_str());
    w.Key("body");
    w.String(n.body.c_str());
    w.Key("group");
    w.String(n.group.c_str());
    w.Key("deliveryTime");
    w.Int64(n.deliveryTime);
    w.Key("smallIcon");
    w.String(n.smallIcon.c_str());
    w.Key("largeIcon");
    w.String(n.largeIcon.c_str());
    // Left out when unset, so that Read leaves it unset too instead of turning it into zero.
    if (n.badgeNumber) {
        w.Key("badgeNumber");
        w.Int(*n.badgeNumber);
    }
    w.Key("reschedule");
    w.Bool(n.reschedule);
    w.EndObject();
}

std::string Text(const rapidjson::Value& o, const char* key) {
    auto it = o.FindMember(key);
    return it != o.MemberEnd() && it->value.IsString() ? it->value.GetString() : "";
}

// Checks the type of each field, because RapidJSON getters assert on a mismatch. A missing or
// mistyped field falls back to its default, an empty string or false, and the rest of the entry is
// kept.
Notification Read(const rapidjson::Value& o) {
    Notification n;
    if (o.HasMember("id") && o["id"].IsInt64()) n.id = o["id"].GetInt64();
    n.title = Text(o, "title");
    n.body = Text(o, "body");
    n.group = Text(o, "group");
    if (o.HasMember("deliveryTime") && o["deliveryTime"].IsInt64()) n.deliveryTime = o["deliveryTime"].GetInt64();
    n.smallIcon = Text(o, "smallIcon");
    n.largeIcon = Text(o, "largeIcon");
    if (o.HasMember("badgeNumber") && o["badgeNumber"].IsInt()) n.badgeNumber = o["badgeNumber"].GetInt();
    n.reschedule = o.HasMember("reschedule") && o["reschedule"].IsBool() && o["reschedule"].GetBool();
    return n;
}

}  // namespace

SimulatedNotifications::SimulatedNotifications(SimulatedNotificationOptions options) : _options(std::move(options)) {
    Load();
    // What came due while the game was away is in the tray now.
    const int64_t now = Now();
    std::vector<Notification> still;
    for (Notification& n : _pending) {
        // A time equal to now is already due, as in DeliverCompletions: at 100, an entry for 100
        // is delivered and one for 101 waits.
        if (n.deliveryTime > now) {
            still.push_back(n);
            continue;
        }
        _delivered.push_back(n);
        // Kept twice: the delivered list lasts until dismissed, while this one is handed over
        // once. No handler can be set yet, so these entries reach the game only through
        // TakeDeliveredWhileAway.
        _whileAway.push_back(n);
    }
    if (!_whileAway.empty()) {
        _pending = std::move(still);
        Save();
    }
}

SimulatedNotifications::~SimulatedNotifications() {
    // The engine was given a pointer to this object, so it has to be withdrawn before the object
    // goes.
    if (Engine* engine = Engine::Current()) engine->RemoveFrameService(this);
}

int64_t SimulatedNotifications::Now() const {
    // An injected clock must count as the system branch does, in seconds since the Unix epoch, to
    // be comparable with deliveryTime.
    if (_options.now) return _options.now();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void SimulatedNotifications::Load() {
    if (_options.stateFile.empty()) return;
    std::ifstream in(_options.stateFile, std::ios::binary);
    if (!in) return;
    std::stringstream text;
    text << in.rdbuf();
    rapidjson::Document d;
    d.Parse<rapidjson::kParseIterativeFlag>(text.str().c_str());
    if (d.HasParseError() || !d.IsObject()) {
        engine::Log::Warning("the notification schedule " + _options.stateFile.string() +
                             " is damaged; starting with none");
        return;
    }
    for (const char* list : {"pending", "delivered"}) {
        if (!d.HasMember(list) || !d[list].IsArray()) continue;
        for (const auto& item : d[list].GetArray())
            if (item.IsObject()) (std::string_view(list) == "pending" ? _pending : _delivered).push_back(Read(item));
    }
    // The counter is stored on its own, so an id is not handed out again after a restart even if
    // its notification was cancelled.
    if (d.HasMember("nextId") && d["nextId"].IsInt64()) _nextId = d["nextId"].GetInt64();
}

void SimulatedNotifications::Save() const {
    if (_options.stateFile.empty()) return;
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key("nextId");
    w.Int64(_nextId);
    w.Key("pending");
    w.StartArray();
    for (const auto& n : _pending) Write(w, n);
    w.EndArray();
    w.Key("delivered");
    w.StartArray();
    for (const auto& n : _delivered) Write(w, n);
    w.EndArray();
    w.EndObject();
    std::error_code ec;
    std::filesystem::create_directories(_options.stateFile.parent_path(), ec);
    // The previous schedule stays in place until the rename; a write error found below returns
    // before touching it.
    const std::filesystem::path temporary = _options.stateFile.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << buffer.GetString();
        if (!out) {
            engine::Log::Error("the notification schedule cannot be written to " + temporary.string());
            return;
        }
    }
    std::filesystem::rename(temporary, _options.stateFile, ec);
    if (ec) engine::Log::Error("the notification schedule cannot be saved as " + _options.stateFile.string());
}

void SimulatedNotifications::Initialize(std::vector<NotificationChannel> channels) {
    _channels = std::move(channels);
    _initialized = true;
    // Registering here lets due notifications move to the delivered list even if no handler is
    // ever set.
    if (Engine* engine = Engine::Current()) engine->AddFrameService(this);
}

std::optional<Notification> SimulatedNotifications::CreateNotification() {
    if (!_initialized) return std::nullopt;
    return Notification{};
}

std::optional<Notification> SimulatedNotifications::Schedule(Notification n) {
    if (!_initialized) return std::nullopt;
    // The group must equal a channel id. With no channels at all none_of is true, so everything is
    // refused.
    if (std::none_of(_channels.begin(), _channels.end(),
                     [&](const NotificationChannel& c) { return c.id == n.group; })) {
        engine::Log::Warning("a notification for the unknown channel \"" + n.group + "\" was not scheduled");
        return std::nullopt;
    }
    // Replaces any id the caller filled in. The returned copy carries the new one, which Cancel
    // and SetReschedule need. A delivery time already past is accepted and falls due at the next
    // DeliverCompletions.
    n.id = _nextId++;
    _pending.push_back(n);
    Save();
    return n;
}

void SimulatedNotifications::SetReschedule(int64_t id, bool reschedule) {
    for (auto& n : _pending)
        if (n.id == id) n.reschedule = reschedule;
    Save();
}

void SimulatedNotifications::Cancel(int64_t id) {
    // Reaches only what is still pending; once delivered, a notification is removed with Dismiss.
    std::erase_if(_pending, [&](const Notification& n) { return n.id == id; });
    Save();
}

void SimulatedNotifications::CancelAll() {
    _pending.clear();
    Save();
}

void SimulatedNotifications::Dismiss(int64_t id) {
    std::erase_if(_delivered, [&](const Notification& n) { return n.id == id; });
    Save();
}

void SimulatedNotifications::DismissAll() {
    _delivered.clear();
    Save();
}

void SimulatedNotifications::SetDelivered(std::function<void(const Notification&)> handler) {
    _onDelivered = std::move(handler);
    if (Engine* engine = Engine::Current()) engine->AddFrameService(this);
}

std::vector<Notification> SimulatedNotifications::TakeDeliveredWhileAway() {
    // Empties the list as it returns it, so a second call gives nothing.
    return std::exchange(_whileAway, {});
}

void SimulatedNotifications::DeliverCompletions() {
    if (_pending.empty()) return;
    const int64_t now = Now();
    // Due entries are moved out before any handler runs, since a handler may call Schedule or
    // Cancel and change the pending list. At 50, pending times 40, 60, 50 give due 40, 50 in list
    // order and leave 60.
    std::vector<Notification> due;
    for (auto it = _pending.begin(); it != _pending.end();) {
        if (it->deliveryTime <= now) {
            due.push_back(*it);
            it = _pending.erase(it);
        } else {
            ++it;
        }
    }
    if (due.empty()) return;
    for (const auto& n : due) _delivered.push_back(n);
    // Saved before the handlers, so if the process ends inside one, the next start does not
    // deliver the same notifications again.
    Save();
    for (const auto& n : due) {
        // Caught for each notification, so one handler's exception does not keep the others from
        // being announced.
        try {
            if (_onDelivered) _onDelivered(n);
        } catch (const std::exception& e) {
            engine::Log::Exception(e.what(), CurrentStackTrace());
        }
    }
}

}  // namespace engine::services
