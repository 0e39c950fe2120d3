/*
 * Sends a usage event when a marked button is clicked or a marked toggle goes on. The two derived
 * components look up their control when they are created and hang a listener on it; both listeners
 * end in the shared SendEvent. That method collects the scripts' common data, adds build values
 * and the control's name, and hands the result to FirebaseManager. A missing input ends the call
 * before anything is sent.
 */
#include "host/services/bi_ui_interaction.h"

#include <cstdint>
#include <exception>
#include <memory>

#include "engine/core/scene_object.h"
#include "engine/script/host_dictionary.h"
#include "engine/ui/button.h"
#include "engine/ui/toggle.h"
#include "host/boot/build_configuration.h"
#include "host/boot/log_util.h"
#include "host/script/lua_helper.h"
#include "host/services/firebase_manager.h"

namespace UI::BI {

using engine::script::HostDictionary;

void BIUIInteractionBase::Describe(engine::ClassBuilder<BIUIInteractionBase>& c) {
    c.Name("BIUIInteractionBase")
        .Namespace("UI.BI")
        .Base<engine::Component>()
        .Field("uniqueName", &BIUIInteractionBase::uniqueName)
        .Method("SendEvent", &BIUIInteractionBase::SendEvent);
}

void BIUIInteractionBase::SendEvent() {
    // Built before the try so that the catch block can still name the control and its object.
    const std::string what = "ui_interact of '" + uniqueName + "' on '" + Owner().Name() + "'";
    try {
        const std::shared_ptr<HostDictionary> common = LuaHelper::Instance().GetBICommonData();  // 1
        if (!common || common->Count() == 0) return;                                             // 2
        const engine::script::ScriptValue* admin = common->Find("admin");                        // 3
        // TryGet yields a pointer, so a missing "admin" and one of another type both end as null
        // and stop the event, rather than count as "not an administrator".
        const bool* isAdmin = admin ? admin->TryGet<bool>() : nullptr;
        if (!isAdmin) {
            LogUtil::Warning(what + " not sent: the common data holds no boolean \"admin\"");
            return;
        }
        if (*isAdmin) return;
        const std::shared_ptr<APKSetting>& apk = host::BuildConfiguration::Instance().apkSetting;
        if (!apk) {
            LogUtil::Warning(what + " not sent: no build configuration is loaded");
            return;
        }
        // 4, on a copy: the scripts may hand out the same dictionary on every call.
        auto data = std::make_shared<HostDictionary>();
        for (const auto& [key, value] : common->Entries())
            if (key != "admin") data->Set(key, value);
        // Set after the copy loop, so the build's own values are written last under these names.
        data->Set("opId", static_cast<uint8_t>(apk->opid));
        data->Set("server_type", static_cast<uint8_t>(apk->GetServerType()));
        data->Set("ui_name", uniqueName);
        // Checked before Instance() is dereferenced below; a click can come when no manager is
        // registered.
        if (!Mobile::Analytic::FirebaseManager::IsRegistered()) {
            LogUtil::Warning(what + " not sent: the analytics service is not running");
            return;
        }
        Mobile::Analytic::FirebaseManager::Instance()->SendAnalyticsEventParameters(kEventName, data);  // 5
    } catch (const std::exception& e) {
        LogUtil::Error(what + " not sent: " + e.what());
    }
}

void BIBtnClick::Describe(engine::ClassBuilder<BIBtnClick>& c) {
    c.Name("BIBtnClick").Namespace("UI.BI").Base<BIUIInteractionBase>();
}

void BIBtnClick::OnCreate() {
    _button = Owner().GetComponent<engine::ui::Button>();
    if (!_button) {
        LogUtil::Warning("BIBtnClick on '" + Owner().Name() + "': no button on the same object");
        return;
    }
    // The listener holds an ObjectRef, not a bare this, so a click after this component is gone
    // finds null and does nothing.
    engine::ObjectRef<BIBtnClick> self(this);
    _button->onClick.AddListener([self] {
        if (auto* s = self.Get()) s->SendEvent();
    });
}

void BIToggleOn::Describe(engine::ClassBuilder<BIToggleOn>& c) {
    c.Name("BIToggleOn").Namespace("UI.BI").Base<BIUIInteractionBase>();
}

void BIToggleOn::OnCreate() {
    _toggle = Owner().GetComponent<engine::ui::Toggle>();
    if (!_toggle) {
        LogUtil::Warning("BIToggleOn on '" + Owner().Name() + "': no toggle on the same object");
        return;
    }
    engine::ObjectRef<BIToggleOn> self(this);
    _toggle->onValueChanged.AddListener([self](bool on) {
        // The event fires for both directions; switching off arrives with on == false and is
        // dropped here.
        if (auto* s = self.Get(); s && on) s->SendEvent();
    });
}

}  // namespace UI::BI
