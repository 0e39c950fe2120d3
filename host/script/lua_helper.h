#pragma once
// Host code asking the scripts' application table for something: open a window and wait until it exists,
// or give the common analytics data.
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/object.h"
#include "engine/core/reflection.h"
#include "engine/core/routine.h"
#include "engine/script/host_dictionary.h"
#include "host/boot/singleton.h"

class LuaHelper : public engine::Object, public SingletonBase<LuaHelper> {
public:
    static void Describe(engine::ClassBuilder<LuaHelper>& c);

    // Ends in the frame "GetWindow" first answers something other than nil (the same frame, if at once).
    engine::Routine OpenWindow(std::string window);
    // Null when the scripts return nothing or something other than a host dictionary.
    std::shared_ptr<engine::script::HostDictionary> GetBICommonData();

private:
    friend class SingletonBase<LuaHelper>;
    LuaHelper() = default;
};
