#pragma once
// Pages a horizontal strip of equally wide columns (a grid layout inside a masked viewport) left and right
// by whole columns with an animated move; left and right buttons grey out at the ends; in endless mode a
// move that ends on the first or last position rotates one child to the other end, so the strip never ends.
//
// Positions are 0 … TotalColumns, TotalColumns being the strip's column count less columnsPerMove. Indices
// wrap with a true modulo, however far below zero; a strip too short to scroll (TotalColumns < 0) or with
// a column size that is not positive neither wraps nor rotates. Disabling the component mid-move finishes
// the move in place, so the next move is not blocked.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/routine.h"
#include "engine/ui/click_event.h"

namespace engine {
class SceneObject;
}
namespace engine::ui {
class Button;
class GridLayoutGroup;
class RectTransform;
}  // namespace engine::ui

namespace UI::Components {

class UIScrollerEvent : public engine::ui::EventObject<int32_t> {
public:
    static void Describe(engine::ClassBuilder<UIScrollerEvent>& c);
};

// One entry of the layout's lists of buttons and objects ({name, value} records).
template <class T>
struct ScrollerEntry {
    std::string name;
    engine::ObjectRef<T> value;
};

class UIScroller : public engine::Component {
public:
    static void Describe(engine::ClassBuilder<UIScroller>& c);
    const engine::ClassDescription& Class() const override { return engine::ClassOf<UIScroller>(); }

    UIScroller() { EnableTicks(engine::kFrameTick); }

    int32_t columnsPerMove = 5;
    float scrollTime = 0.5f;
    engine::ObjectRef<engine::ui::GridLayoutGroup> cellSize;
    engine::ObjectRef<engine::ui::RectTransform> targetRect;
    std::vector<ScrollerEntry<engine::ui::Button>> leftButtons;
    std::vector<ScrollerEntry<engine::ui::Button>> rightButtons;
    std::vector<ScrollerEntry<engine::SceneObject>> toDisable;
    UIScrollerEvent onMoveComplete;
    bool isScrollLoopable = false;

    void Init();
    void ResetToLeftMost();
    void UpdateLoopableScroller(int32_t delta);
    void MoveLeft() { Move(-columnsPerMove); }
    void MoveLeftAll() { Move(-_totalColumns); }
    void MoveRight() { Move(columnsPerMove); }
    void MoveRightAll() { Move(_totalColumns); }
    void MoveToColumn(int32_t columnIndex) { Move(static_cast<int64_t>(columnIndex) - _curColumn); }
    void AddContent(engine::SceneObject* object);
    void RemoveAllContent();
    int32_t GetContentCount() const;
    engine::ui::RectTransform* GetContent() const { return targetRect.Get(); }
    int32_t TotalColumns() const { return _totalColumns; }
    int32_t CurrentColumn() const { return _curColumn; }
    int32_t SelectedColumn() const;
    bool IsMoving() const { return _isMoving; }

protected:
    void OnStart() override;
    void OnDisable() override;
    void Tick() override;

private:
    void Measure();
    engine::Routine DelayedInit();
    void Move(int64_t n);
    void MoveComplete();
    void RefreshButtons();
    void PlaceAt(int32_t column);
    int32_t Wrap(int64_t x) const;

    float _columnSize = 0;
    int32_t _totalColumns = 0;
    int32_t _curColumn = 0;
    int32_t _columnDisplacement = 0;
    engine::Vector2 _startPos, _targetPos;
    float _lerpTime = 0;
    bool _isMoving = false;
    bool _initOnStart = false;
};

}  // namespace UI::Components
