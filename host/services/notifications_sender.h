#pragma once
// Local notifications. NotificationsSender registers the game's three channels on its first frame and fills
// in and schedules notifications for host code; the scripts reach the notification manager itself through
// GameNotificationsManager: create, fill, schedule, cancel or dismiss one or all, list the pending ones,
// and hear of deliveries (those that came while the game was not running are listed once at start).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/script/host_int_list.h"
#include "engine/script/script_ref.h"
#include "engine/script/script_value.h"
#include "engine/services/notifications.h"
#include "host/boot/singleton.h"

namespace Mobile {

// A notification as the scripts fill it in. deliveryTime is Unix seconds; badgeNumber < 0 leaves it unset.
class GameNotification : public engine::Asset {
public:
    GameNotification() : engine::Asset("Notification") {}
    explicit GameNotification(const engine::services::Notification& n);
    static void Describe(engine::ClassBuilder<GameNotification>& c);
    engine::services::Notification ToRecord() const;

    int64_t id = 0;
    std::string title, body, group, smallIcon, largeIcon;
    int64_t deliveryTime = 0;
    int32_t badgeNumber = -1;
    bool reschedule = false;
};

class GameNotificationsManager : public engine::Object, public SingletonBase<GameNotificationsManager> {
public:
    static void Describe(engine::ClassBuilder<GameNotificationsManager>& c);

    std::shared_ptr<GameNotification> CreateNotification();  // null when the manager cannot make one
    int64_t ScheduleNotification(std::shared_ptr<GameNotification> notification);  // 0 when refused
    void CancelNotification(int64_t id);
    void CancelAllNotifications();
    void DismissNotification(int64_t id);
    void DismissAllNotifications();
    std::shared_ptr<engine::script::HostIntList> PendingNotificationIds();
    std::shared_ptr<GameNotification> GetNotification(int64_t id);  // a pending or delivered one; null if none
    // Ids of the notifications delivered while the game was not running, for the scripts once per start.
    std::shared_ptr<engine::script::HostIntList> DeliveredWhileAwayIds();
    // The scripts' delivery handler, called with the notification; deliveries during a restart are held.
    void SetDeliveredCallback(engine::script::ScriptFunction callback);

    // The platform's delivery, for the manager's handler.
    void OnDelivered(const engine::services::Notification& notification);
    // Subscribes to the platform's deliveries (again, harmlessly) and takes the ones that came while away.
    void Attach();

private:
    engine::script::ScriptFunction _callback;
    std::vector<engine::services::Notification> _whileAway;
};

class NotificationsSender : public engine::Component {
public:
    static void Describe(engine::ClassBuilder<NotificationsSender>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<NotificationsSender>(); }

    static inline const std::string ChannelId = "game_channel0";
    static inline const std::string ReminderChannelId = "reminder_channel1";
    static inline const std::string NewsChannelId = "news_channel2";

    // Schedules through the manager; false when the manager gives no notification or refuses it.
    bool SendNotification(std::string title, std::string body, int64_t deliveryTime,
                          std::optional<int> badgeNumber = std::nullopt, bool reschedule = false,
                          std::string channelId = {}, std::string smallIcon = {}, std::string largeIcon = {});
    void CancelAllNotifications();
    void TestSendNotification();

    static std::vector<engine::services::NotificationChannel> GameChannels();

protected:
    void OnStart() override;
};

}  // namespace Mobile
