#pragma once
// The framework's control kinds. Each instance points at its shared description and holds only
// the state that the browser can change; the rules of that state (a list's ItemIndex derived from
// its Text, the spin edit's clamping) live here.
#include "platform/Component.h"
#include "platform/FormDescription.h"
#include "platform/ReportedValue.h"

#include <string>

class TUniForm;

class TUniControl : public TComponent {
public:
    TUniControl(TUniForm& form, const ControlDescription& d);
    const std::string& Name() const { return desc_.name; }
    const ControlDescription& description() const { return desc_; }
    TUniForm& form() const { return form_; }

    // What the browser reports of a control of the kind, said by each kind that differs: a
    // field's value travels with every event; a text field's text is bounded (Limits.h).
    static constexpr bool isField = false;
    static constexpr bool isTextField = false;

    // Makes this the page's active control: the browser moves the focus to it with the answer.
    void SetFocus();

    // Whether a value reported by the browser has the type of the kind's value (false when the
    // kind has no value), so an event can be checked whole before any of its values is taken.
    virtual bool acceptsReport(const ReportedValue& value) const;
    // Takes a value reported by the browser. False, changing nothing, when acceptsReport is false.
    virtual bool applyReport(const ReportedValue& value);

private:
    TUniForm& form_;
    const ControlDescription& desc_;
};

class TUniButton : public TUniControl {
public:
    static constexpr std::string_view kindName = "TUniButton";
    using TUniControl::TUniControl;
    int ModalResult() const { return description().modalResult; }
    const std::string& Caption() const { return description().caption; }
};

// An editable list (csDropDown): the text is a picked item, kept as its index into the shared
// items, or a typed text.
class TUniComboBox : public TUniControl {
public:
    static constexpr std::string_view kindName = "TUniComboBox";
    static constexpr bool isField = true;
    static constexpr bool isTextField = true;
    TUniComboBox(TUniForm& form, const ControlDescription& d);
    const std::string& Text() const;
    void setText(std::string_view t);
    // The position of the item equal to Text, letter case ignored and blanks counted; else -1.
    int ItemIndex() const;
    const std::vector<std::string>& Items() const { return description().items; }
    bool acceptsReport(const ReportedValue& value) const override;
    bool applyReport(const ReportedValue& value) override;

private:
    int picked_; // index of the item that is the text, or -1 when typed_ holds it
    std::string typed_;
};

class TUniEdit : public TUniControl {
public:
    static constexpr std::string_view kindName = "TUniEdit";
    static constexpr bool isField = true;
    static constexpr bool isTextField = true;
    TUniEdit(TUniForm& form, const ControlDescription& d);
    const std::string& Text() const { return text_; }
    const std::string& EmptyText() const { return description().emptyText; }
    bool acceptsReport(const ReportedValue& value) const override;
    bool applyReport(const ReportedValue& value) override;

private:
    std::string text_;
};

class TUniSpinEdit : public TUniControl {
public:
    static constexpr std::string_view kindName = "TUniSpinEdit";
    static constexpr bool isField = true;
    TUniSpinEdit(TUniForm& form, const ControlDescription& d);
    long Value() const { return value_; }
    long MinValue() const { return description().minValue; }
    long MaxValue() const { return description().maxValue; }
    std::string Text() const { return std::to_string(value_); }
    // A whole number, clamped to MinValue..MaxValue; a text that is no whole number counts as -1.
    void setReported(std::string_view reported);
    bool acceptsReport(const ReportedValue& value) const override;
    bool applyReport(const ReportedValue& value) override;

private:
    long value_;
};

class TUniCheckBox : public TUniControl {
public:
    static constexpr std::string_view kindName = "TUniCheckBox";
    static constexpr bool isField = true;
    TUniCheckBox(TUniForm& form, const ControlDescription& d);
    bool Checked() const { return checked_; }
    const std::string& Caption() const { return description().caption; }
    bool acceptsReport(const ReportedValue& value) const override;
    bool applyReport(const ReportedValue& value) override;

private:
    bool checked_;
};

class TUniLabel : public TUniControl {
public:
    static constexpr std::string_view kindName = "TUniLabel";
    using TUniControl::TUniControl;
    const std::string& Caption() const { return description().caption; }
};

class TUniContainerPanel : public TUniControl {
public:
    static constexpr std::string_view kindName = "TUniContainerPanel";
    using TUniControl::TUniControl;
};

class TUniNativeImageList : public TUniControl {
public:
    static constexpr std::string_view kindName = "TUniNativeImageList";
    using TUniControl::TUniControl;
};

// A page keeps all its controls in one block: the room a control of the kind takes there (a
// multiple of the default alignment), and the control made in place at `at`.
std::size_t controlSize(ControlKind kind);
TUniControl* placeControl(void* at, TUniForm& form, const ControlDescription& d);
