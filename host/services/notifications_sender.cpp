/*
 * Carries notifications between the game and the platform's notification manager, along two
 * routes. Scripts fill a GameNotification, which ToRecord converts for scheduling; host code calls
 * SendNotification, which fills the platform's record directly. Deliveries come back through the
 * handler that Attach installs, pass through ScriptReports so that they wait for a running script
 * runtime, and end in the scripts' callback or, without one, in _whileAway. NotificationsSender
 * registers the channels and attaches at its start, and both routes share the one platform
 * manager.
 */
#include "host/services/notifications_sender.h"

#include <chrono>

#include "engine/services/platform_services.h"
#include "host/boot/log_util.h"
#include "host/services/script_reports.h"

namespace Mobile {

namespace {

engine::services::NotificationManager& Manager() {
    return engine::services::CurrentNotifications();
}

// Unix seconds, the unit of deliveryTime, with the fraction cut off. Scripts read the same value
// as Now, so they can schedule relative to it.
int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

GameNotification::GameNotification(const engine::services::Notification& n)
    : engine::Asset("Notification"),
      id(n.id),
      title(n.title),
      body(n.body),
      group(n.group),
      smallIcon(n.smallIcon),
      largeIcon(n.largeIcon),
      deliveryTime(n.deliveryTime),
      badgeNumber(n.badgeNumber ? *n.badgeNumber : -1),
      reschedule(n.reschedule) {}

// The id is left out on purpose of the copy: ScheduleNotification writes the platform's id back
// into the object after scheduling.
engine::services::Notification GameNotification::ToRecord() const {
    engine::services::Notification n;
    n.title = title;
    n.body = body;
    // A notification without a group goes to the default channel, game_channel0.
    n.group = group.empty() ? NotificationsSender::ChannelId : group;
    n.deliveryTime = deliveryTime;
    n.smallIcon = smallIcon;
    n.largeIcon = largeIcon;
    // Zero counts as a set badge number; only negative values leave it unset.
    if (badgeNumber >= 0) n.badgeNumber = badgeNumber;
    n.reschedule = reschedule;
    return n;
}

void GameNotification::Describe(engine::ClassBuilder<GameNotification>& c) {
    c.Name("GameNotification")
        .Namespace("Mobile")
        .Field("Id", &GameNotification::id)
        .Field("Title", &GameNotification::title)
        .Field("Body", &GameNotification::body)
        .Field("Group", &GameNotification::group)
        .Field("SmallIcon", &GameNotification::smallIcon)
        .Field("LargeIcon", &GameNotification::largeIcon)
        .Field("DeliveryTime", &GameNotification::deliveryTime)
        .Field("BadgeNumber", &GameNotification::badgeNumber)
        .Field("Reschedule", &GameNotification::reschedule);
}

void GameNotificationsManager::Describe(engine::ClassBuilder<GameNotificationsManager>& c) {
    c.Name("GameNotificationsManager")
        .Namespace("Mobile")
        .StaticProperty("Instance", [] { return &GameNotificationsManager::Instance(); })
        .StaticProperty("Now", [] { return NowSeconds(); })
        .Method("CreateNotification", &GameNotificationsManager::CreateNotification)
        .Method("ScheduleNotification", &GameNotificationsManager::ScheduleNotification)
        .Method("CancelNotification", &GameNotificationsManager::CancelNotification)
        .Method("CancelAllNotifications", &GameNotificationsManager::CancelAllNotifications)
        .Method("DismissNotification", &GameNotificationsManager::DismissNotification)
        .Method("DismissAllNotifications", &GameNotificationsManager::DismissAllNotifications)
        .Method("PendingNotificationIds", &GameNotificationsManager::PendingNotificationIds)
        .Method("GetNotification", &GameNotificationsManager::GetNotification)
        .Method("DeliveredWhileAwayIds", &GameNotificationsManager::DeliveredWhileAwayIds)
        .Method("SetDeliveredCallback", &GameNotificationsManager::SetDeliveredCallback);
}

void GameNotificationsManager::Attach() {
    // The handler looks the singleton up at each delivery and captures nothing, so installing it
    // again changes nothing.
    Manager().SetDelivered([](const engine::services::Notification& n) { Instance().OnDelivered(n); });
    // Records are appended, not replaced, so those from an earlier Attach and those OnDelivered
    // stored stay in the list.
    for (auto& n : Manager().TakeDeliveredWhileAway()) _whileAway.push_back(n);
}

std::shared_ptr<GameNotification> GameNotificationsManager::CreateNotification() {
    // The platform is asked only whether it can make a notification; its record is dropped. The
    // scripts get an empty object, and a new record is built from it when it is scheduled.
    if (!Manager().CreateNotification()) return nullptr;
    return std::make_shared<GameNotification>();
}

int64_t GameNotificationsManager::ScheduleNotification(std::shared_ptr<GameNotification> notification) {
    if (!notification) throw std::invalid_argument("ScheduleNotification needs a notification");
    auto pending = Manager().Schedule(notification->ToRecord());
    // A refusal returns 0 and leaves the object's id as it was.
    if (!pending) return 0;
    // The object carries the id of its latest scheduling, so a script that schedules it again must
    // keep the earlier id itself if it still wants to cancel that one.
    notification->id = pending->id;
    return pending->id;
}

void GameNotificationsManager::CancelNotification(int64_t id) {
    Manager().Cancel(id);
}
void GameNotificationsManager::CancelAllNotifications() {
    Manager().CancelAll();
}
void GameNotificationsManager::DismissNotification(int64_t id) {
    Manager().Dismiss(id);
}
void GameNotificationsManager::DismissAllNotifications() {
    Manager().DismissAll();
}

std::shared_ptr<engine::script::HostIntList> GameNotificationsManager::PendingNotificationIds() {
    std::vector<int64_t> ids;
    for (const auto& n : Manager().Pending()) ids.push_back(n.id);
    return std::make_shared<engine::script::HostIntList>(std::move(ids));
}

std::shared_ptr<GameNotification> GameNotificationsManager::GetNotification(int64_t id) {
    // The braced list holds its own copies of the three lists, which live until the loop ends.
    // They are searched in this order and the first match wins.
    for (const auto& list : {Manager().Pending(), Manager().Delivered(), _whileAway})
        for (const auto& n : list)
            if (n.id == id) return std::make_shared<GameNotification>(n);
    return nullptr;
}

std::shared_ptr<engine::script::HostIntList> GameNotificationsManager::DeliveredWhileAwayIds() {
    // Attaching first brings in what the platform still holds, so the scripts may ask before
    // NotificationsSender has started. The records stay in _whileAway, where GetNotification can
    // find them by these ids.
    Attach();
    std::vector<int64_t> ids;
    for (const auto& n : _whileAway) ids.push_back(n.id);
    return std::make_shared<engine::script::HostIntList>(std::move(ids));
}

void GameNotificationsManager::SetDeliveredCallback(engine::script::ScriptFunction callback) {
    // Stored before Attach, so a delivery arriving from then on finds the new handler.
    _callback = std::move(callback);
    Attach();
}

void GameNotificationsManager::OnDelivered(const engine::services::Notification& notification) {
    // The notification is captured by value because the report may run frames later. The handler
    // is checked when the report runs, not when the delivery arrives, so one set by a restarted
    // runtime in the meantime is used.
    host::ScriptReports::Instance().Deliver("a delivered notification", [this, notification] {
        // Without a live handler (none set, or the runtime that set it is gone) the scripts find it in the
        // list of deliveries they have not heard of.
        if (_callback)
            _callback.Call(std::make_shared<GameNotification>(notification));
        else
            _whileAway.push_back(notification);
    });
}

// ---- the sender -------------------------------------------------------------------------------------------------

void NotificationsSender::Describe(engine::ClassBuilder<NotificationsSender>& c) {
    c.Name("NotificationsSender").Namespace("Mobile").Base<engine::Component>();
}

std::vector<engine::services::NotificationChannel> NotificationsSender::GameChannels() {
    return {{ChannelId, "Default Game Channel", "Generic notifications"},
            {NewsChannelId, "News Channel", "News feed notifications"},
            {ReminderChannelId, "Reminder Channel", "Reminder notifications"}};
}

void NotificationsSender::OnStart() {
    // The channels are registered before deliveries are subscribed to; SendNotification and
    // ToRecord rely on them for their group ids.
    Manager().Initialize(GameChannels());
    GameNotificationsManager::Instance().Attach();
}

bool NotificationsSender::SendNotification(std::string title, std::string body, int64_t deliveryTime,
                                           std::optional<int> badgeNumber, bool reschedule, std::string channelId,
                                           std::string smallIcon, std::string largeIcon) {
    std::optional<engine::services::Notification> n = Manager().CreateNotification();
    if (!n) return false;
    n->title = std::move(title);
    n->body = std::move(body);
    n->group = channelId.empty() ? ChannelId : std::move(channelId);
    n->deliveryTime = deliveryTime;
    n->smallIcon = std::move(smallIcon);
    n->largeIcon = std::move(largeIcon);
    n->badgeNumber = badgeNumber;
    std::optional<engine::services::Notification> pending = Manager().Schedule(*n);
    if (!pending) return false;
    // The id exists only once Schedule has accepted the notification, so the reschedule flag is
    // set afterwards through it.
    Manager().SetReschedule(pending->id, reschedule);
    return true;
}

void NotificationsSender::CancelAllNotifications() {
    // This reaches the scripts' notifications too, since both routes schedule with the same
    // manager.
    Manager().CancelAll();
}

void NotificationsSender::TestSendNotification() {
    // Due ten seconds from now in the default channel: at 1000 it is scheduled for 1010.
    SendNotification("Test Title", "Test Description", NowSeconds() + 10);
}

}  // namespace Mobile
