/*
 * Describes the device facts and their two enums to the script reflection system. The description
 * pairs script-visible names with small getters, and each getter asks Device for the current facts
 * when it runs, so no copy of them is held here. Registration goes through the reflection lookup
 * for the class.
 */
#include "engine/platform/system_info.h"

#include "engine/core/reflection.h"
#include "engine/platform/device.h"

namespace engine::platform {

// The strings are the names scripts use, so renaming one breaks the scripts that read it, even
// though the C++ still compiles.
void SystemInfo::Describe(ClassBuilder<SystemInfo>& c) {
    using L = SystemLanguage;
    using R = NetworkReachability;
    // The getters capture nothing and return one member of Device::Facts() each. The enum tables
    // take their numbers from the C++ enumerators, so renumbering there carries over, but a new
    // enumerator has to be added to the table by hand; until then a property can give a value that
    // has no name in scripts.
    c.Name("SystemInfo")
        .Namespace("Engine")
        .StaticProperty("deviceUniqueIdentifier", [] { return Device::Facts().uniqueIdentifier; })
        .StaticProperty("deviceModel", [] { return Device::Facts().model; })
        .StaticProperty("systemMemorySize", [] { return Device::Facts().systemMemoryMegabytes; })
        .StaticProperty("operatingSystem", [] { return Device::Facts().operatingSystem; })
        .StaticProperty("graphicsDeviceVersion", [] { return Device::Facts().graphicsVersion; })
        .StaticProperty("systemLanguage", [] { return Device::Facts().systemLanguage; })
        .StaticProperty("internetReachability", [] { return Device::Facts().reachability; })
        // The numbers the two properties above give (and the language settings take), by name.
        // clang-format off
        .Enum<L>("SystemLanguage",
            {{"Afrikaans", L::Afrikaans}, {"Arabic", L::Arabic}, {"Basque", L::Basque},
             {"Belarusian", L::Belarusian}, {"Bulgarian", L::Bulgarian}, {"Catalan", L::Catalan},
             {"Chinese", L::Chinese}, {"Czech", L::Czech}, {"Danish", L::Danish}, {"Dutch", L::Dutch},
             {"English", L::English}, {"Estonian", L::Estonian}, {"Faroese", L::Faroese}, {"Finnish", L::Finnish},
             {"French", L::French}, {"German", L::German}, {"Greek", L::Greek}, {"Hebrew", L::Hebrew},
             {"Hungarian", L::Hungarian}, {"Icelandic", L::Icelandic}, {"Indonesian", L::Indonesian},
             {"Italian", L::Italian}, {"Japanese", L::Japanese}, {"Korean", L::Korean}, {"Latvian", L::Latvian},
             {"Lithuanian", L::Lithuanian}, {"Norwegian", L::Norwegian}, {"Polish", L::Polish},
             {"Portuguese", L::Portuguese}, {"Romanian", L::Romanian}, {"Russian", L::Russian},
             {"SerboCroatian", L::SerboCroatian}, {"Slovak", L::Slovak}, {"Slovenian", L::Slovenian},
             {"Spanish", L::Spanish}, {"Swedish", L::Swedish}, {"Thai", L::Thai}, {"Turkish", L::Turkish},
             {"Ukrainian", L::Ukrainian}, {"Vietnamese", L::Vietnamese},
             {"ChineseSimplified", L::ChineseSimplified}, {"ChineseTraditional", L::ChineseTraditional},
             {"Hindi", L::Hindi}, {"Unknown", L::Unknown}})
        .Enum<R>("NetworkReachability",
            {{"NotReachable", R::NotReachable}, {"ReachableViaCarrierDataNetwork", R::ReachableViaCarrierDataNetwork},
             {"ReachableViaLocalAreaNetwork", R::ReachableViaLocalAreaNetwork}});
    // clang-format on
}

// The returned value is dropped because the call is made for its effect. A further script class of
// this folder needs its own line here.
void RegisterPlatformClasses() {
    ClassOf<SystemInfo>();
}

}  // namespace engine::platform
