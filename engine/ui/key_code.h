#pragma once
// The keys a presenter hands the event system besides typed text (see EventSystem::SubmitKey).
#include <cstdint>

namespace engine::ui {

enum class KeyCode : int32_t {
    None = 0,
    Backspace = 8,
    Tab = 9,
    Return = 13,
    Escape = 27,
    Delete = 127,
    Left = 276,
    Right = 275,
    Up = 273,
    Down = 274,
    Home = 278,
    End = 279,
};

}  // namespace engine::ui
