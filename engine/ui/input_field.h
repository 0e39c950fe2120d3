#pragma once
// A one-line (or multi-line) text entry. Selecting it (a press on it, SetSelected, or Activate) starts
// editing: it raises onSelect, shows the caret and, with onFocusSelectAll, selects all its text. While it is
// selected, text from the event system's SubmitText is inserted at the caret (replacing the selection) and
// keys from SubmitKey edit it: Backspace and Delete remove the selection or one character, Left, Right,
// Home and End move the caret (and collapse the selection), Return ends the edit of a single line (a new
// line in a multi-line field), Escape ends the edit keeping the text. Ending the edit raises onEndEdit and
// deselects; losing the selection in any way raises onEndEdit (if still editing) and onDeselect.
// Every change raises onValueChanged with the whole text. Text is UTF-8; positions and the character limit
// count code points. The content type filters what may be typed (and what SetText keeps): Standard takes
// any character except control characters (and new lines in a single line), IntegerNumber digits with a
// leading minus, DecimalNumber those and one point, Alphanumeric ASCII letters and digits, Pin digits
// (shown masked), Password anything (shown masked), Name letters, spaces and apostrophes with each word
// capitalised, EmailAddress the characters of an address with one "@".
// The caret and selection highlight are child images placed along the text by the text measure (an estimate
// until a presenter installs its own).
#include <functional>
#include <string>
#include <string_view>

#include "engine/ui/click_event.h"
#include "engine/ui/key_code.h"
#include "engine/ui/pointer_handlers.h"
#include "engine/ui/selectable.h"

namespace engine::ui {

class Graphic;
class Image;
class TextLabel;

class InputField : public Selectable,
                   public PointerClickHandler,
                   public SelectHandler,
                   public DeselectHandler,
                   public TextInputHandler,
                   public KeyHandler {
public:
    enum class ContentType : int32_t {
        Standard = 0,
        Autocorrected = 1,
        IntegerNumber = 2,
        DecimalNumber = 3,
        Alphanumeric = 4,
        Name = 5,
        EmailAddress = 6,
        Password = 7,
        Pin = 8,
    };
    enum class LineType : int32_t { SingleLine = 0, MultiLineNewline = 1 };

    static void Describe(ClassBuilder<InputField>& c);
    const ClassDescription& Class() const override { return ClassOf<InputField>(); }

    ObjectRef<TextLabel> textComponent;
    ObjectRef<Graphic> placeholder;
    ObjectRef<Image> caretImage;
    ObjectRef<Image> selectionImage;
    ContentType contentType = ContentType::Standard;
    LineType lineType = LineType::SingleLine;
    bool readOnly = false;
    bool onFocusSelectAll = true;
    std::string asteriskChar = "*";
    StringEvent onValueChanged;
    StringEvent onEndEdit;
    StringEvent onSelect;
    StringEvent onDeselect;

    // Width in canvas units of the first `prefix` of a label's shown text. The default estimates half the
    // font size per character; a presenter that shapes text installs the real measure.
    static inline std::function<float(const TextLabel&, std::string_view prefix)> measureText;

    const std::string& Text() const { return _text; }
    // Keeps what the content type and the limit allow; raises onValueChanged when the text changes.
    void SetText(std::string_view text);
    void SetTextWithoutNotify(std::string_view text);
    int32_t CharacterLimit() const { return _characterLimit; }
    // 0 means no limit; throws ValueError for a negative limit. Longer text is cut.
    void SetCharacterLimit(int32_t limit);
    bool IsFocused() const { return _focused; }
    int32_t CaretPosition() const { return _caret; }
    void SetCaretPosition(int32_t position);
    int32_t SelectionAnchorPosition() const { return _anchor; }
    int32_t SelectionFocusPosition() const { return _caret; }
    // Selects the code points between the two positions (either order); clamped to the text.
    void SetSelection(int32_t anchor, int32_t focus);
    std::string SelectedText() const;
    // What the text label shows: the text, or as many mask characters for Password and Pin.
    std::string DisplayText() const;

    // Selects the field through the current event system (or directly without one).
    void ActivateInputField();
    // Ends the edit and gives up the selection.
    void DeactivateInputField();

    void OnPointerClick(PointerEvent& event) override;
    void OnSelect() override;
    void OnDeselect() override;
    void OnTextInput(std::string_view utf8) override;
    bool OnKey(KeyCode key) override;

protected:
    void OnEnable() override { UpdateLabel(); }
    void OnDisable() override;

private:
    int32_t Length() const;
    // Byte offset of code point `index`.
    size_t ByteAt(int32_t index) const;
    // What of `insert` may go between prefix and suffix; counts the code points it keeps.
    std::string Accept(const std::string& prefix, std::string_view insert, const std::string& suffix,
                       int32_t& acceptedCount) const;
    void Replace(int32_t from, int32_t to, std::string_view insert);
    void EndEdit();
    void UpdateLabel();
    void PlaceCaret();

    std::string _text;
    int32_t _characterLimit = 0;
    int32_t _caret = 0;
    int32_t _anchor = 0;
    bool _focused = false;
};

}  // namespace engine::ui
