#pragma once
// The device's local notifications as the game reaches them: channels, notifications scheduled for a time,
// delivery when due (to the game while it runs; otherwise shown by the system and reported as delivered
// at the next start), cancel, dismiss and the pending list.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace engine::services {

struct NotificationChannel {
    std::string id, name, description;
    bool showsBadge = true, enableLights = false, enableVibration = true;
    int importance = 3;            // 3: default (normal priority)
    bool popUp = true;             // shown on top of the screen when it arrives
    int lockScreenVisibility = 1;  // 1: public
};

struct Notification {
    int64_t id = 0;  // given by Schedule
    std::string title, body, group;
    int64_t deliveryTime = 0;  // Unix seconds
    std::string smallIcon, largeIcon;
    std::optional<int> badgeNumber;
    bool reschedule = false;
};

class NotificationManager {
public:
    virtual ~NotificationManager() = default;

    virtual void Initialize(std::vector<NotificationChannel> channels) = 0;
    virtual bool IsInitialized() const = 0;
    virtual const std::vector<NotificationChannel>& Channels() const = 0;
    // Null when the manager cannot make one (not initialized).
    virtual std::optional<Notification> CreateNotification() = 0;
    // Returns the pending record (with its id); nullopt when the notification is refused (unknown channel).
    virtual std::optional<Notification> Schedule(Notification notification) = 0;
    virtual void SetReschedule(int64_t id, bool reschedule) = 0;
    virtual void Cancel(int64_t id) = 0;
    virtual void CancelAll() = 0;
    virtual void Dismiss(int64_t id) = 0;  // removes a delivered notification from the tray
    virtual void DismissAll() = 0;
    virtual std::vector<Notification> Pending() const = 0;
    virtual std::vector<Notification> Delivered() const = 0;  // in the tray, oldest first
    // Deliveries while the game runs (on the main thread); one handler.
    virtual void SetDelivered(std::function<void(const Notification&)> handler) = 0;
    // Notifications that came due while the game was not running, once per start.
    virtual std::vector<Notification> TakeDeliveredWhileAway() = 0;
};

}  // namespace engine::services
