/*
 * Slides a grid strip by whole columns and keeps its buttons in step with the position. Init
 * measures the strip a frame later; a Move call then fixes the target, Tick interpolates towards
 * it, and MoveComplete rotates the strip if needed, raises the event and refreshes the buttons.
 * Two numbers describe the position: _curColumn is the logical column reported to listeners, and
 * _columnDisplacement counts the rotations made so far. Their wrapped difference, SelectedColumn,
 * is where the strip is really placed, so placement and button code must use it instead of
 * _curColumn.
 */
#include "host/ui/column_scroller.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/log.h"
#include "engine/core/routine.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/ui/button.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/persistent_call.h"
#include "engine/ui/rect_transform.h"
#include "host/ui/ui_extensions.h"

namespace UI::Components {

using engine::ui::PersistentCall;

void UIScrollerEvent::Describe(engine::ClassBuilder<UIScrollerEvent>& c) {
    c.Name("UIScrollerEvent");
    DescribeCommon(c);
    c.Namespace("UI.Components");
}

// The getter receives a const scroller but must hand out a mutable event, hence the const_cast.
// The listener list is returned by reference, so entries filled in through it land in the event
// itself.
void UIScroller::Describe(engine::ClassBuilder<UIScroller>& c) {
    using S = UIScroller;
    c.Name("UIScroller")
        .Namespace("UI.Components")
        .Base<engine::Component>()
        .Field("columnsPerMove", &S::columnsPerMove)
        .Field("scrollTime", &S::scrollTime)
        .Field("cellSize", &S::cellSize)
        .Field("targetRect", &S::targetRect)
        .RecordListOf<ScrollerEntry<engine::ui::Button>>(
            "leftButtons", [](S & s) -> auto& { return s.leftButtons; })
        .RecordListOf<ScrollerEntry<engine::ui::Button>>(
            "rightButtons", [](S & s) -> auto& { return s.rightButtons; })
        .RecordListOf<ScrollerEntry<engine::SceneObject>>(
            "toDisable", [](S & s) -> auto& { return s.toDisable; })
        .Property("onMoveComplete", [](const S& s) { return const_cast<UIScrollerEvent*>(&s.onMoveComplete); })
        .RecordListOf<PersistentCall>(
            "onMoveCompleteListeners", [](S & s) -> auto& { return s.onMoveComplete.PersistentCalls(); })
        .Field("isScrollLoopable", &S::isScrollLoopable)
        .Property("TotalColumns", &S::TotalColumns)
        .Method("Init", &S::Init)
        .Method("ResetToLeftMost", &S::ResetToLeftMost)
        .Method("UpdateLoopableScroller", &S::UpdateLoopableScroller)
        .Method("MoveLeft", &S::MoveLeft)
        .Method("MoveLeftAll", &S::MoveLeftAll)
        .Method("MoveRight", &S::MoveRight)
        .Method("MoveRightAll", &S::MoveRightAll)
        .Method("MoveToColumn", &S::MoveToColumn)
        .Method("AddContent", &S::AddContent)
        .Method("RemoveAllContent", &S::RemoveAllContent)
        .Method("GetContentCount", &S::GetContentCount)
        .Method("GetContent", &S::GetContent);
}

// Sets _columnSize and _totalColumns, which all placing and wrapping depend on. It runs only from
// DelayedInit and UpdateLoopableScroller, so adding or removing content does not change
// TotalColumns by itself.
void UIScroller::Measure() {
    auto* grid = cellSize.Get();
    auto* content = targetRect.Get();
    if (!grid || !content) {
        _totalColumns = 0;
        return;
    }
    _columnSize = grid->CellSize().x + grid->spacing.x;
    // The rectangle's size is read below, so the layout has to be brought up to date first.
    engine::ui::LayoutRebuilder::ForceRebuildLayoutImmediate(content);
    // Written as a negated test so that NaN is caught as well as zero and negative sizes; the
    // width is divided by this value further down.
    if (!(_columnSize > 0)) {
        engine::Log::Error("UIScroller '" + Owner().Name() +
                           "': the grid's cell width and spacing give a column size of " + std::to_string(_columnSize) +
                           "; nothing scrolls");
        _totalColumns = 0;
        return;
    }
    // Columns the children fill; the strip's own width counts when it is wider.
    const size_t children = content->ChildCount();
    const int32_t rows = grid->constraint == engine::ui::GridLayoutGroup::Constraint::FixedRowCount
                             ? grid->ConstraintCount()
                             : std::max(1, grid->CellCounts(children, content->GetRect().size()).second);
    // Division rounded up: 11 children in 2 rows give (11 + 2 - 1) / 2 = 6 columns, and with
    // columnsPerMove 5 the last position is 1.
    const int64_t filled = (static_cast<int64_t>(children) + rows - 1) / rows;
    // n columns have only n - 1 gaps, so one spacing is added before dividing: width 590, cell 90
    // and spacing 10 give 600 / 100 = 6.
    const int64_t wide = static_cast<int64_t>(std::floor((content->GetRect().width + grid->spacing.x) / _columnSize));
    _totalColumns = static_cast<int32_t>(std::max(filled, wide)) - columnsPerMove;
}

// C++ remainders keep the sign of the dividend, so the period is added once more. With
// _totalColumns 3 the period is 4, and -1 becomes (-1 + 4) % 4 = 3. A period of zero or less
// returns x unchanged, which also avoids dividing by zero.
int32_t UIScroller::Wrap(int64_t x) const {
    const int64_t period = int64_t{_totalColumns} + 1;
    if (period <= 0) return static_cast<int32_t>(x);
    return static_cast<int32_t>(((x % period) + period) % period);
}

int32_t UIScroller::SelectedColumn() const {
    return Wrap(int64_t{_curColumn} - _columnDisplacement);
}

// The strip moves left to show later columns, hence the minus sign: column 2 at size 100 puts x at
// -200. The y position is kept.
void UIScroller::PlaceAt(int32_t column) {
    if (auto* content = targetRect.Get())
        content->SetAnchoredPosition({-_columnSize * static_cast<float>(column), content->AnchoredPosition().y});
}

// Without an active target and component the work is left to OnStart through _initOnStart.
// Otherwise the measuring happens a frame later, so TotalColumns still has its old value when this
// returns.
void UIScroller::Init() {
    if (targetRect && targetRect->Owner().ActiveInHierarchy() && IsActiveAndEnabled())
        StartRoutine(DelayedInit());
    else
        _initOnStart = true;
}

void UIScroller::OnStart() {
    if (!_initOnStart) return;
    // Cleared before Init, because Init may set it again.
    _initOnStart = false;
    Init();
    // Raises onMoveComplete at once, ahead of the delayed measuring; while _totalColumns is still
    // 0 nothing rotates.
    MoveComplete();
}

engine::Routine UIScroller::DelayedInit() {
    co_await engine::NextFrame{};
    Measure();
    PlaceAt(0);
    _curColumn = 0;
    // These objects are shown only when there is something to scroll, and hidden otherwise.
    for (auto& entry : toDisable)
        if (auto* o = entry.value.Get()) o->SetActive(_totalColumns > 0);
    RefreshButtons();
}

// All the Move methods end here. A request made during a running move is dropped, not queued, and
// _curColumn changes at the start of the move, not at its end.
void UIScroller::Move(int64_t n) {
    if (n == 0 || _isMoving) return;
    auto* content = targetRect.Get();
    if (!content) return;
    _isMoving = true;
    _startPos = content->AnchoredPosition();
    const int64_t next = int64_t{_curColumn} + n;
    // Before any rotation the strip has real ends, so the column is clamped: from 0 with 3
    // positions to go, a move of 5 stops at 3. Once displaced, the logical column wraps instead.
    _curColumn = _columnDisplacement != 0
                     ? Wrap(next)
                     : static_cast<int32_t>(std::clamp<int64_t>(next, 0, std::max(0, _totalColumns)));
    _targetPos = {-_columnSize * static_cast<float>(SelectedColumn()), _startPos.y};
    _lerpTime = 0;
}

void UIScroller::Tick() {
    if (!_isMoving) return;
    _lerpTime += engine::Time::deltaTime;
    // A scrollTime of zero or less finishes on the first tick and avoids the division.
    const float t = scrollTime > 0 ? std::clamp(_lerpTime / scrollTime, 0.0f, 1.0f) : 1.0f;
    if (auto* content = targetRect.Get()) content->SetAnchoredPosition(_startPos + (_targetPos - _startPos) * t);
    if (t >= 1) {
        // Cleared before MoveComplete so that a listener may start the next move from the event.
        _isMoving = false;
        MoveComplete();
    }
}

// Only the position and the buttons are settled here; onMoveComplete is not raised and no child is
// rotated.
void UIScroller::OnDisable() {
    if (!_isMoving) return;
    // Finish the move where it was going; a move left half-done would block every later one.
    if (auto* content = targetRect.Get()) content->SetAnchoredPosition(_targetPos);
    _isMoving = false;
    RefreshButtons();
}

// Rotation comes before the event and the button refresh, so both see the strip in its final
// place. A rotation moves the strip off the end it had reached.
void UIScroller::MoveComplete() {
    auto* content = targetRect.Get();
    if (isScrollLoopable && content && content->ChildCount() > 0 && _totalColumns > 0) {
        const int32_t s = SelectedColumn();
        if (s == _totalColumns) {
            content->GetChild(0)->SetAsLastSibling();
            UpdateLoopableScroller(1);
        } else if (s == 0) {
            content->GetChild(content->ChildCount() - 1)->SetAsFirstSibling();
            UpdateLoopableScroller(-1);
        }
    }
    onMoveComplete.Invoke(_curColumn);
    RefreshButtons();
}

// With nothing to scroll, the position is 0 and _totalColumns is 0 or less, so both comparisons
// fail and both sides are disabled.
void UIScroller::RefreshButtons() {
    const int32_t s = SelectedColumn();
    for (auto& entry : leftButtons)
        if (auto* b = entry.value.Get()) b->interactable = s > 0;
    for (auto& entry : rightButtons)
        if (auto* b = entry.value.Get()) b->interactable = s < _totalColumns;
}

// Call it after a child has changed ends: 1 for first to last, -1 for last to first. In a single
// row, moving the first child shifts the others one column left, so the strip is placed one column
// further right to keep the picture still. At column 3 of 3, displacement goes from 0 to 1 and
// SelectedColumn from 3 to 2.
void UIScroller::UpdateLoopableScroller(int32_t delta) {
    Measure();
    const int64_t period = int64_t{_totalColumns} + 1;
    // The displacement may stay negative, such as -1; SelectedColumn folds the difference into
    // range.
    if (period > 0) _columnDisplacement = static_cast<int32_t>((int64_t{delta} + _columnDisplacement) % period);
    PlaceAt(SelectedColumn());
}

// Stops a running move without raising onMoveComplete. The children keep their current order,
// since only the counters and the position are reset.
void UIScroller::ResetToLeftMost() {
    _isMoving = false;
    _curColumn = 0;
    _columnDisplacement = 0;
    PlaceAt(0);
    RefreshButtons();
}

// Call Init afterwards to have the new child counted and the buttons updated.
void UIScroller::AddContent(engine::SceneObject* object) {
    if (object && targetRect) object->GetTransform().SetParent(targetRect.Get(), false);
}

void UIScroller::RemoveAllContent() {
    if (auto* content = targetRect.Get()) Common::SceneObjectExtensions::RemoveAllChildren(content);
}

int32_t UIScroller::GetContentCount() const {
    return targetRect ? static_cast<int32_t>(targetRect->ChildCount()) : 0;
}

}  // namespace UI::Components
