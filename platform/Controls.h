#pragma once
// The framework's control kinds. A page class's controls are made once, from its description, and
// shared by the pages of every session: a control holds only its description. What a session's
// browser changes of a control lives in that session's page (TUniForm), made at the first change;
// until then the control reads as its description says. The rules of that state (a list's
// ItemIndex derived from its Text, the spin edit's clamping) live here.
//
// A handler reads and changes a control on the page of the session it runs for (UniSession());
// the engine, which may hold a page outside a handler, names the page.
#include "platform/Component.h"
#include "platform/FormDescription.h"
#include "platform/ReportedValue.h"

#include <cstddef>
#include <memory>
#include <string>

class TUniForm;

class TUniControl : public TComponent {
public:
    TUniControl(const ControlDescription& d, std::size_t index) : desc_(d), index_(index) {}
    const std::string& Name() const { return desc_.name; }
    const ControlDescription& description() const { return desc_; }
    // Its place in its page's description.
    std::size_t index() const { return index_; }

    // What the browser reports of a control of the kind, said by each kind that differs: a
    // field's value travels with every event; a text field's text is bounded (Limits.h).
    static constexpr bool isField = false;
    static constexpr bool isTextField = false;

    // Makes this the page's active control: the browser moves the focus to it with the answer.
    void SetFocus() const;

    // Whether a value reported by the browser has the type of the kind's value (false when the
    // kind has no value), so an event can be checked whole before any of its values is taken.
    virtual bool acceptsReport(const ReportedValue& value) const;
    // Takes a value reported by the browser into `page`. False, changing nothing, when
    // acceptsReport is false.
    virtual bool applyReport(TUniForm& page, const ReportedValue& value) const;

protected:
    // The page of the session the calling thread serves; throws std::logic_error outside one.
    static TUniForm& currentPage();

private:
    const ControlDescription& desc_;
    std::size_t index_;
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
    struct State {
        explicit State(const ControlDescription& d) : picked(d.itemIndex) {}
        int picked;        // index of the item that is the text, or -1 when typed holds it
        std::string typed; // kept only while no item is the text
    };
    using TUniControl::TUniControl;
    const std::string& Text() const { return Text(currentPage()); }
    const std::string& Text(const TUniForm& page) const;
    void setText(std::string_view t) const { setText(currentPage(), t); }
    void setText(TUniForm& page, std::string_view t) const;
    // The position of the item equal to Text, letter case ignored and blanks counted; else -1.
    int ItemIndex() const { return ItemIndex(currentPage()); }
    int ItemIndex(const TUniForm& page) const;
    const std::vector<std::string>& Items() const { return description().items; }
    bool acceptsReport(const ReportedValue& value) const override;
    bool applyReport(TUniForm& page, const ReportedValue& value) const override;
};

class TUniEdit : public TUniControl {
public:
    static constexpr std::string_view kindName = "TUniEdit";
    static constexpr bool isField = true;
    static constexpr bool isTextField = true;
    struct State {
        explicit State(const ControlDescription& d) : text(d.text) {}
        std::string text;
    };
    using TUniControl::TUniControl;
    const std::string& Text() const { return Text(currentPage()); }
    const std::string& Text(const TUniForm& page) const;
    const std::string& EmptyText() const { return description().emptyText; }
    bool acceptsReport(const ReportedValue& value) const override;
    bool applyReport(TUniForm& page, const ReportedValue& value) const override;
};

class TUniSpinEdit : public TUniControl {
public:
    static constexpr std::string_view kindName = "TUniSpinEdit";
    static constexpr bool isField = true;
    struct State {
        explicit State(const ControlDescription& d) : value(d.value) {}
        long value;
    };
    using TUniControl::TUniControl;
    long Value() const { return Value(currentPage()); }
    long Value(const TUniForm& page) const;
    long MinValue() const { return description().minValue; }
    long MaxValue() const { return description().maxValue; }
    std::string Text() const { return std::to_string(Value()); }
    // A whole number, clamped to MinValue..MaxValue; a text that is no whole number counts as -1.
    void setReported(TUniForm& page, std::string_view reported) const;
    bool acceptsReport(const ReportedValue& value) const override;
    bool applyReport(TUniForm& page, const ReportedValue& value) const override;
};

class TUniCheckBox : public TUniControl {
public:
    static constexpr std::string_view kindName = "TUniCheckBox";
    static constexpr bool isField = true;
    struct State {
        explicit State(const ControlDescription& d) : checked(d.checked) {}
        bool checked;
    };
    using TUniControl::TUniControl;
    bool Checked() const { return Checked(currentPage()); }
    bool Checked(const TUniForm& page) const;
    const std::string& Caption() const { return description().caption; }
    bool acceptsReport(const ReportedValue& value) const override;
    bool applyReport(TUniForm& page, const ReportedValue& value) const override;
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

// The control of the kind that `d` names, at `index` of its page's description.
std::unique_ptr<TUniControl> makeControl(const ControlDescription& d, std::size_t index);
