/*
 * Editing of a text field: typed text, keys and selection calls change one string, and the label,
 * placeholder, caret and highlight are redrawn from it. Text enters through Accept, which filters
 * it code point by code point; Replace handles edits at the caret and SetTextWithoutNotify handles
 * whole values. Both then call UpdateLabel, which ends in PlaceCaret. The caret and anchor are
 * code point indices into the UTF-8 text, so ByteAt must convert them before any substr. OnSelect
 * starts an edit, and OnDeselect or OnDisable ends it; typed text and keys are ignored while the
 * field is not focused.
 */
#include "engine/ui/input_field.h"

#include <algorithm>

#include "engine/core/scene_object.h"
#include "engine/ui/event_system.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text_label.h"

namespace engine::ui {

namespace {

// Reads the sequence length from the lead byte's high bits: 110 means two bytes, 1110 three and
// 11110 four. The bytes that follow are not checked here.
size_t CodePointLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    if ((lead >> 3) == 0x1E) return 4;
    return 1;  // a stray continuation byte counts as one character
}

// Splits UTF-8 into code points (as byte strings) and their values.
template <class F>
void ForEachCodePoint(std::string_view s, F&& f) {
    // The index advances by the length of each sequence, which is at least 1, so the loop ends on
    // malformed input too.
    for (size_t i = 0; i < s.size();) {
        // Capped at the bytes left, so a sequence cut off at the end of the string does not read
        // past it.
        const size_t n = std::min(CodePointLength(static_cast<unsigned char>(s[i])), s.size() - i);
        char32_t cp = static_cast<unsigned char>(s[i]);
        if (n > 1) {
            // Drops the length bits of the lead byte; each following byte then adds six bits. For
            // C3 A9, C3 & 1F is 3, and 3 << 6 | 29 gives E9, the code point of é.
            cp &= (0xFF >> (n + 1));
            for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        f(s.substr(i, n), cp);
        i += n;
    }
}

int32_t CountCodePoints(std::string_view s) {
    int32_t n = 0;
    ForEachCodePoint(s, [&](std::string_view, char32_t) { ++n; });
    return n;
}

// ASCII digits only; digits of other scripts are refused by the number and Pin types.
bool IsDigit(char32_t c) {
    return c >= U'0' && c <= U'9';
}
bool IsAsciiLetter(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}
bool Has(std::string_view s, char c) {
    return s.find(c) != std::string_view::npos;
}

}  // namespace

// Reflection writes to "text" go through SetText, so they are filtered and raise onValueChanged
// like any other change. The event properties hand out pointers to the field's own events, which
// is why the const getters need a const_cast.
void InputField::Describe(ClassBuilder<InputField>& c) {
    c.Name("InputField")
        .Namespace("Engine")
        .Base<Selectable>()
        .Field("textComponent", &InputField::textComponent)
        .Field("placeholder", &InputField::placeholder)
        .Field("caretImage", &InputField::caretImage)
        .Field("selectionImage", &InputField::selectionImage)
        .Field("contentType", &InputField::contentType)
        .Field("lineType", &InputField::lineType)
        .Field("readOnly", &InputField::readOnly)
        .Field("onFocusSelectAll", &InputField::onFocusSelectAll)
        .Field("asteriskChar", &InputField::asteriskChar)
        .Property(
            "text", [](const InputField& f) { return f.Text(); },
            [](InputField& f, const std::string& t) { f.SetText(t); })
        .Property("characterLimit", &InputField::CharacterLimit, &InputField::SetCharacterLimit)
        .Property("isFocused", &InputField::IsFocused)
        .Property("caretPosition", &InputField::CaretPosition, &InputField::SetCaretPosition)
        .Property("selectionAnchorPosition", &InputField::SelectionAnchorPosition)
        .Property("selectionFocusPosition", &InputField::SelectionFocusPosition)
        .Property("onValueChanged", [](const InputField& f) { return const_cast<StringEvent*>(&f.onValueChanged); })
        .Property("onEndEdit", [](const InputField& f) { return const_cast<StringEvent*>(&f.onEndEdit); })
        .Property("onSelect", [](const InputField& f) { return const_cast<StringEvent*>(&f.onSelect); })
        .Property("onDeselect", [](const InputField& f) { return const_cast<StringEvent*>(&f.onDeselect); })
        .RecordListOf<PersistentCall>(
            "onValueChangedListeners", [](InputField & f) -> auto& { return f.onValueChanged.PersistentCalls(); })
        .RecordListOf<PersistentCall>(
            "onEndEditListeners", [](InputField & f) -> auto& { return f.onEndEdit.PersistentCalls(); })
        .Method("SetTextWithoutNotify", &InputField::SetTextWithoutNotify)
        .Method("SetSelection", &InputField::SetSelection)
        .Method("ActivateInputField", &InputField::ActivateInputField)
        .Method("DeactivateInputField", &InputField::DeactivateInputField)
        .Enum<ContentType>("ContentType", {{"Standard", ContentType::Standard},
                                           {"Autocorrected", ContentType::Autocorrected},
                                           {"IntegerNumber", ContentType::IntegerNumber},
                                           {"DecimalNumber", ContentType::DecimalNumber},
                                           {"Alphanumeric", ContentType::Alphanumeric},
                                           {"Name", ContentType::Name},
                                           {"EmailAddress", ContentType::EmailAddress},
                                           {"Password", ContentType::Password},
                                           {"Pin", ContentType::Pin}})
        .Enum<LineType>("LineType",
                        {{"SingleLine", LineType::SingleLine}, {"MultiLineNewline", LineType::MultiLineNewline}});
}

int32_t InputField::Length() const {
    return CountCodePoints(_text);
}

// Adds up the sizes of the code points before the index. In "aéb" index 2 gives byte 3, because é
// takes two bytes. An index of 0 or less gives 0, and one past the end gives the full byte size.
size_t InputField::ByteAt(int32_t index) const {
    size_t byte = 0;
    int32_t i = 0;
    ForEachCodePoint(_text, [&](std::string_view cp, char32_t) {
        if (i++ < index) byte += cp.size();
    });
    return byte;
}

// Judges each code point against the text as it would stand at that moment: prefix, what was
// accepted so far, and suffix. Refused code points are skipped and the rest still go in, so
// pasting "1.2.3" into an empty DecimalNumber field gives "1.23".
std::string InputField::Accept(const std::string& prefix, std::string_view insert, const std::string& suffix,
                               int32_t& acceptedCount) const {
    // The limit covers the text that stays as well as the insert. With a limit of 5, prefix "ab"
    // and suffix "c", only two more code points fit.
    const int32_t keptCount = CountCodePoints(prefix) + CountCodePoints(suffix);
    std::string accepted;
    acceptedCount = 0;
    ForEachCodePoint(insert, [&](std::string_view bytes, char32_t c) {
        if (_characterLimit > 0 && keptCount + acceptedCount >= _characterLimit) return;
        // Rebuilt for each code point because accepted grows; the start, duplicate and word tests
        // below depend on it.
        const std::string before = prefix + accepted;
        const std::string all = before + suffix;
        const bool atStart = before.empty();
        std::string piece(bytes);
        bool ok = false;
        switch (contentType) {
            case ContentType::Standard:
            case ContentType::Autocorrected:
            case ContentType::Password:
                // Drops control characters, tab and carriage return included, so "a\r\nb" becomes
                // "a\nb" in a multi-line field. The newline is decided separately on the next
                // line, and a password never takes one.
                ok = c >= 0x20 && c != 0x7F;
                if (c == U'\n') ok = lineType == LineType::MultiLineNewline && contentType != ContentType::Password;
                break;
            case ContentType::IntegerNumber:
                // The minus must come first and be the only one in the whole text, suffix
                // included: "-1-2" becomes "-12".
                ok = IsDigit(c) || (c == U'-' && atStart && !Has(all, '-'));
                break;
            case ContentType::DecimalNumber:
                ok = IsDigit(c) || (c == U'-' && atStart && !Has(all, '-')) || (c == U'.' && !Has(all, '.'));
                break;
            case ContentType::Alphanumeric:
                ok = IsDigit(c) || IsAsciiLetter(c);
                break;
            case ContentType::Pin:
                ok = IsDigit(c);
                break;
            case ContentType::Name:
                // Code points from 0x80 up pass unchanged, so accented and non-Latin names are
                // kept but not capitalised.
                ok = c >= 0x80 || IsAsciiLetter(c) || c == U' ' || c == U'\'';
                // Refuses a space at the start or straight after another space.
                if (ok && c == U' ' && (atStart || before.back() == ' ')) ok = false;
                if (ok && IsAsciiLetter(c)) {
                    // Only a space starts a new word, so "john  SMITH" becomes "John Smith" and
                    // "o'neil" becomes "O'neil".
                    const bool wordStart = atStart || before.back() == ' ';
                    // An ASCII letter is a single byte, so changing piece[0] changes the whole
                    // character. The unsigned cast keeps the argument in the range toupper and
                    // tolower accept.
                    const unsigned char ch = static_cast<unsigned char>(piece[0]);
                    piece[0] = static_cast<char>(wordStart ? std::toupper(ch) : std::tolower(ch));
                }
                break;
            case ContentType::EmailAddress:
                // The test for c < 0x80 must precede the cast to char; otherwise U+0121 would be
                // narrowed to 0x21 and pass as "!".
                ok = IsDigit(c) || IsAsciiLetter(c) ||
                     (c < 0x80 && c != 0 && Has("!#$%&'*+-/=?^_`{|}~.", static_cast<char>(c))) ||
                     (c == U'@' && !Has(all, '@'));
                break;
        }
        if (!ok) return;
        accepted += piece;
        ++acceptedCount;
    });
    return accepted;
}

// Swaps the code points in [from, to) for the accepted part of insert; an empty insert deletes.
// Callers pass from <= to. Replacing 1 to 3 of "hello" with "XY" gives "hXYlo" and a caret at 3.
void InputField::Replace(int32_t from, int32_t to, std::string_view insert) {
    const size_t a = ByteAt(from), b = ByteAt(to);
    const std::string prefix = _text.substr(0, a);
    const std::string suffix = _text.substr(b);
    int32_t count = 0;
    const std::string accepted = Accept(prefix, insert, suffix, count);
    std::string next = prefix + accepted + suffix;
    // Advances by the accepted count, not the length of insert, as Accept may have dropped some.
    // It is set before UpdateLabel, which places the caret from it.
    _caret = _anchor = from + count;
    const bool changed = next != _text;
    _text = std::move(next);
    UpdateLabel();
    // Raised last, so listeners find the text, caret and label already up to date.
    if (changed) onValueChanged.Invoke(_text);
}

// Compares the filtered result with the old text, so input that filters down to the same string
// raises nothing.
void InputField::SetText(std::string_view text) {
    const std::string old = _text;
    SetTextWithoutNotify(text);
    if (_text != old) onValueChanged.Invoke(_text);
}

void InputField::SetTextWithoutNotify(std::string_view text) {
    int32_t count = 0;
    _text = Accept({}, text, {}, count);
    // An unfocused field keeps its caret where the new length allows; a focused one moves it to
    // the end. Either way the selection collapses.
    _caret = _anchor = std::min(_caret, count);
    if (_focused) _caret = _anchor = count;
    UpdateLabel();
}

void InputField::SetCharacterLimit(int32_t limit) {
    if (limit < 0) throw ValueError("InputField.characterLimit must not be negative, got " + std::to_string(limit));
    _characterLimit = limit;
    // The new limit is already stored, so passing the current text back through Accept cuts it,
    // and SetText reports the change.
    if (limit > 0 && Length() > limit) SetText(_text);
}

void InputField::SetCaretPosition(int32_t position) {
    SetSelection(position, position);
}

// The two ends keep their order: the anchor may lie after the caret, so code that needs a range
// takes the min and max of both.
void InputField::SetSelection(int32_t anchor, int32_t focus) {
    const int32_t n = Length();
    _anchor = std::clamp(anchor, 0, n);
    _caret = std::clamp(focus, 0, n);
    PlaceCaret();
}

std::string InputField::SelectedText() const {
    const int32_t lo = std::min(_anchor, _caret), hi = std::max(_anchor, _caret);
    const size_t a = ByteAt(lo), b = ByteAt(hi);
    return _text.substr(a, b - a);
}

std::string InputField::DisplayText() const {
    if (contentType != ContentType::Password && contentType != ContentType::Pin) return _text;
    std::string out;
    // One mask string per code point, not per byte, so a masked "é" shows a single mask.
    for (int32_t i = 0, n = Length(); i < n; ++i) out += asteriskChar;
    return out;
}

// With an event system, selection goes through it, so the field does not set its own focus here;
// without one, OnSelect is called directly.
void InputField::ActivateInputField() {
    if (!IsInteractable()) return;
    if (EventSystem* system = EventSystem::Current())
        system->SetSelected(&Owner());
    else
        OnSelect();
}

void InputField::DeactivateInputField() {
    EventSystem* system = EventSystem::Current();
    // The selection is cleared only if this field holds it, so deactivating one field leaves
    // another object's selection alone.
    if (system && system->CurrentSelected() == &Owner())
        system->SetSelected(nullptr);
    else
        OnDeselect();
}

void InputField::OnPointerClick(PointerEvent& event) {
    event.Use();
    // The press selected it already; a click on a field being edited only moves the caret to the end.
    if (_focused && !onFocusSelectAll) SetCaretPosition(Length());
}

void InputField::OnSelect() {
    // A repeated selection while editing is ignored, so it neither resets the caret nor raises
    // onSelect again.
    if (_focused || !IsInteractable()) return;
    // Must be set before the selection calls, because PlaceCaret shows the caret and highlight
    // only while focused.
    _focused = true;
    if (onFocusSelectAll)
        SetSelection(0, Length());
    else
        SetCaretPosition(Length());
    UpdateLabel();
    onSelect.Invoke(_text);
}

void InputField::OnDeselect() {
    if (!_focused) return;
    // onEndEdit is raised before onDeselect, and focus is already cleared by then, so a listener
    // that deselects again returns at the guard above.
    EndEdit();
    onDeselect.Invoke(_text);
}

// Stops editing without raising onEndEdit or onDeselect; the text typed so far stays.
void InputField::OnDisable() {
    if (!_focused) return;
    _focused = false;
    UpdateLabel();
}

void InputField::EndEdit() {
    if (!_focused) return;
    _focused = false;
    // Collapses the selection onto the caret, so no range is left when the edit is over.
    _anchor = _caret;
    UpdateLabel();
    onEndEdit.Invoke(_text);
}

void InputField::OnTextInput(std::string_view utf8) {
    if (!_focused || readOnly) return;
    const int32_t lo = std::min(_anchor, _caret), hi = std::max(_anchor, _caret);
    Replace(lo, hi, utf8);
}

// Returns true for a key the field consumes, even if it changes nothing, such as Backspace at the
// start or in a read-only field.
bool InputField::OnKey(KeyCode key) {
    if (!_focused) return false;
    const int32_t lo = std::min(_anchor, _caret), hi = std::max(_anchor, _caret);
    const bool hasSelection = lo != hi;
    switch (key) {
        case KeyCode::Backspace:
            if (readOnly) return true;
            if (hasSelection)
                Replace(lo, hi, {});
            else if (_caret > 0)
                Replace(_caret - 1, _caret, {});
            return true;
        case KeyCode::Delete:
            if (readOnly) return true;
            if (hasSelection)
                Replace(lo, hi, {});
            else if (_caret < Length())
                Replace(_caret, _caret + 1, {});
            return true;
        case KeyCode::Left:
            // With a selection, Left goes to its lower edge instead of one step from the caret. At
            // position 0 the -1 is clamped back to 0 by SetSelection.
            SetCaretPosition(hasSelection ? lo : _caret - 1);
            return true;
        case KeyCode::Right:
            SetCaretPosition(hasSelection ? hi : _caret + 1);
            return true;
        case KeyCode::Home:
        // Up and Down go to the start and end of the whole text, in multi-line fields as well.
        case KeyCode::Up:
            SetCaretPosition(0);
            return true;
        case KeyCode::End:
        case KeyCode::Down:
            SetCaretPosition(Length());
            return true;
        case KeyCode::Return:
            if (lineType == LineType::MultiLineNewline && !readOnly) {
                // The newline passes through Accept like typed text, so only Standard and
                // Autocorrected keep it.
                Replace(lo, hi, "\n");
                return true;
            }
            DeactivateInputField();
            return true;
        case KeyCode::Escape:
            DeactivateInputField();
            return true;
        default:
            return false;  // Tab and others: the event system moves on
    }
}

void InputField::UpdateLabel() {
    if (TextLabel* label = textComponent.Get()) label->text = DisplayText();
    // The placeholder depends only on the text being empty; focusing an empty field leaves it
    // visible.
    if (Graphic* p = placeholder.Get()) p->SetEnabled(_text.empty());
    PlaceCaret();
}

// Shows either the caret or the highlight, never both, and moves whichever is shown. It only reads
// the text and indices, so it can be called after any change to them.
void InputField::PlaceCaret() {
    Image* caret = caretImage.Get();
    Image* selection = selectionImage.Get();
    const int32_t lo = std::min(_anchor, _caret), hi = std::max(_anchor, _caret);
    if (caret) caret->SetEnabled(_focused && lo == hi);
    if (selection) selection->SetEnabled(_focused && lo != hi);
    TextLabel* label = textComponent.Get();
    if (!label || (!caret && !selection)) return;
    // Measures the displayed string, so in a masked field the caret follows the masks and not the
    // hidden characters.
    const std::string shown = DisplayText();
    auto measure = [&](int32_t index) {
        size_t byte = 0;
        int32_t i = 0;
        ForEachCodePoint(shown, [&](std::string_view cp, char32_t) {
            if (i++ < index) byte += cp.size();
        });
        const std::string_view prefix = std::string_view(shown).substr(0, byte);
        // Without an installed measure each code point counts as half the font size: index 3 at
        // size 20 gives 30 units.
        return measureText ? measureText(*label, prefix) : label->fontSize * 0.5f * static_cast<float>(index);
    };
    RectTransform* labelRect = label->GetRectTransform();
    const float left = labelRect ? labelRect->GetRect().xMin() + labelRect->AnchoredPosition().x : 0.0f;
    // Tested after SetEnabled above, so a hidden image is not moved.
    if (caret && caret->IsActiveAndEnabled())
        if (RectTransform* r = caret->GetRectTransform())
            r->SetAnchoredPosition({left + measure(_caret), r->AnchoredPosition().y});
    if (selection && selection->IsActiveAndEnabled())
        if (RectTransform* r = selection->GetRectTransform()) {
            const float x0 = measure(lo), x1 = measure(hi);
            // Positions the highlight by its midpoint, which suits a rect with a horizontally
            // centred pivot. With left 0 and edges at 10 and 40, it goes to 25 with a width of 30.
            r->SetAnchoredPosition({left + (x0 + x1) * 0.5f, r->AnchoredPosition().y});
            r->SetSizeDelta({x1 - x0, r->SizeDelta().y});
        }
}

}  // namespace engine::ui
