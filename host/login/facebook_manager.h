#pragma once
// Facebook for the login manager and the scripts: login (interactive, or silent from a remembered login),
// app events and purchases, and profile pictures, the player's own cached for the process. While the
// client's overlay hides the game, scaled time stands still.
#include <memory>
#include <string>

#include "engine/script/host_dictionary.h"
#include "engine/services/facebook.h"
#include "engine/ui/image.h"
#include "engine/ui/sprite.h"
#include "host/boot/singleton.h"

namespace Managers {

class FacebookManager : public ComponentSingletonBase<FacebookManager> {
public:
    static void Describe(engine::ClassBuilder<FacebookManager>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<FacebookManager>(); }

    std::shared_ptr<engine::ui::Sprite> userFbIcon;  // the player's own picture, once fetched

    void FacebookLogin();
    void SilentLogin();
    void Logout();
    // An empty currency is none; a null dictionary is no parameters.
    void LogPurchase(double amount, std::string currency = {},
                     std::shared_ptr<engine::script::HostDictionary> parameters = nullptr);
    void LogAppEvent(std::string logEventName, double valueToSum,
                     std::shared_ptr<engine::script::HostDictionary> parameters = nullptr);
    // A user id that is not a decimal number is refused with a warning: it becomes part of the request path.
    void GetFbPicture(std::string fbUserId, engine::ui::Image* image, bool isOwner);

protected:
    void OnCreate() override;

private:
    void InitCallback();
    // The sign-in overlay covering or uncovering the game: scaled time stops while it is up.
    void OnOverlayVisibilityChanged(bool isGameShown);

    // The app secret (Settings::FacebookAppSecret): never logged, never shown to scripts.
    std::string fbSecret;
};

}  // namespace Managers
