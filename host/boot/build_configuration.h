#pragma once
// The one holder of what the start learned about this build: the build configuration the version gate
// loaded and the content bundle number it accepted. The game manager (store page), the login manager (its
// forms and server address) and the content update read and write them here, so none of them reaches into
// another's folder for it.
#include <cstdint>
#include <memory>

#include "host/boot/apk_setting.h"
#include "host/boot/singleton.h"

namespace host {

class BuildConfiguration : public SingletonBase<BuildConfiguration> {
public:
    std::shared_ptr<APKSetting> apkSetting;  // null until the first start has loaded it
    int32_t bundle = 0;                      // the accepted content bundle number; 0 before the version check

private:
    friend class SingletonBase<BuildConfiguration>;
    BuildConfiguration() = default;
};

}  // namespace host
