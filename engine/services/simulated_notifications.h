#pragma once
// Local notifications without a device: the schedule and the tray live in a JSON file in the data
// directory (written through a temporary file and a rename), so they survive the game. Every frame the
// manager delivers what has come due by the clock; at construction, what came due while the game was not
// running moves to the tray and is kept for TakeDeliveredWhileAway. The reschedule flag (keep the
// notification across a device restart) is kept on the record; the simulated device never restarts.
#include <filesystem>
#include <functional>
#include <vector>

#include "engine/core/frame_service.h"
#include "engine/services/notifications.h"

namespace engine::services {

struct SimulatedNotificationOptions {
    std::filesystem::path stateFile;  // empty: in memory only
    std::function<int64_t()> now;     // Unix seconds; the system clock when unset
};

class SimulatedNotifications : public NotificationManager, public engine::FrameService {
public:
    explicit SimulatedNotifications(SimulatedNotificationOptions options);
    ~SimulatedNotifications() override;

    void Initialize(std::vector<NotificationChannel> channels) override;
    bool IsInitialized() const override { return _initialized; }
    const std::vector<NotificationChannel>& Channels() const override { return _channels; }
    std::optional<Notification> CreateNotification() override;
    std::optional<Notification> Schedule(Notification notification) override;
    void SetReschedule(int64_t id, bool reschedule) override;
    void Cancel(int64_t id) override;
    void CancelAll() override;
    void Dismiss(int64_t id) override;
    void DismissAll() override;
    std::vector<Notification> Pending() const override { return _pending; }
    std::vector<Notification> Delivered() const override { return _delivered; }
    void SetDelivered(std::function<void(const Notification&)> handler) override;
    std::vector<Notification> TakeDeliveredWhileAway() override;

    void DeliverCompletions() override;  // the frame's check for due notifications

private:
    int64_t Now() const;
    void Load();
    void Save() const;

    SimulatedNotificationOptions _options;
    bool _initialized = false;
    std::vector<NotificationChannel> _channels;
    std::vector<Notification> _pending, _delivered, _whileAway;
    int64_t _nextId = 1;
    std::function<void(const Notification&)> _onDelivered;
};

}  // namespace engine::services
