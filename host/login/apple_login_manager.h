#pragma once
// Apple sign-in has no flow in this build: the component exists so the manager object has every provider,
// and LoginManager's Apple entry points stay ready for a build that has one.
#include "host/boot/singleton.h"

namespace Managers {

class AppleLoginManager : public ComponentSingletonBase<AppleLoginManager> {
public:
    static void Describe(engine::ClassBuilder<AppleLoginManager>& c) {
        c.Name("AppleLoginManager").Namespace("Managers").Base<engine::Component>().StaticProperty("Instance", [] {
            return AppleLoginManager::Instance();
        });
    }
    const engine::ClassDescription& Class() const override { return engine::ClassOf<AppleLoginManager>(); }
};

}  // namespace Managers
