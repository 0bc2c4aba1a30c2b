#include "platform/Controls.h"

#include "platform/ControlKinds.h"
#include "platform/Form.h"
#include "platform/Text.h"

#include <charconv>
#include <climits>
#include <new>

TUniControl::TUniControl(TUniForm& form, const ControlDescription& d) : TComponent(&form), form_(form), desc_(d) {}

void TUniControl::SetFocus() { form_.setActiveControl(this); }

bool TUniControl::acceptsReport(const ReportedValue&) const { return false; }

bool TUniControl::applyReport(const ReportedValue&) { return false; }

TUniComboBox::TUniComboBox(TUniForm& form, const ControlDescription& d) : TUniControl(form, d), picked_(d.itemIndex) {}

const std::string& TUniComboBox::Text() const { return picked_ >= 0 ? Items()[static_cast<size_t>(picked_)] : typed_; }

void TUniComboBox::setText(std::string_view t) {
    // A text equal to an item, byte for byte, is that item: no copy of its own is kept.
    const auto& items = Items();
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == t) {
            picked_ = static_cast<int>(i);
            typed_.clear();
            typed_.shrink_to_fit();
            return;
        }
    picked_ = -1;
    typed_ = text::repairUtf8(t);
}

int TUniComboBox::ItemIndex() const {
    if (picked_ >= 0) return picked_;
    const auto& items = Items();
    for (size_t i = 0; i < items.size(); ++i)
        if (text::equalsIgnoreCase(items[i], typed_)) return static_cast<int>(i);
    return -1;
}

bool TUniComboBox::acceptsReport(const ReportedValue& value) const { return value.type == ReportedValue::Type::Text; }

bool TUniComboBox::applyReport(const ReportedValue& value) {
    if (!acceptsReport(value)) return false;
    setText(value.text);
    return true;
}

TUniEdit::TUniEdit(TUniForm& form, const ControlDescription& d) : TUniControl(form, d), text_(d.text) {}

bool TUniEdit::acceptsReport(const ReportedValue& value) const { return value.type == ReportedValue::Type::Text; }

bool TUniEdit::applyReport(const ReportedValue& value) {
    if (!acceptsReport(value)) return false;
    text_ = text::repairUtf8(value.text);
    return true;
}

TUniSpinEdit::TUniSpinEdit(TUniForm& form, const ControlDescription& d) : TUniControl(form, d), value_(d.value) {}

void TUniSpinEdit::setReported(std::string_view reported) {
    std::string_view t = text::trim(reported);
    long v = -1;
    long parsed = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), parsed);
    if (!t.empty() && end == t.data() + t.size()) {
        if (ec == std::errc()) v = parsed;
        // Out of range of a long: still a whole number, on one side of the limits or the other.
        else if (ec == std::errc::result_out_of_range) v = t.front() == '-' ? LONG_MIN : LONG_MAX;
    }
    value_ = std::clamp(v, MinValue(), MaxValue());
}

bool TUniSpinEdit::acceptsReport(const ReportedValue& value) const {
    using T = ReportedValue::Type;
    return value.type == T::Text || value.type == T::Whole || value.type == T::Fraction;
}

bool TUniSpinEdit::applyReport(const ReportedValue& value) {
    using T = ReportedValue::Type;
    if (value.type == T::Text) setReported(value.text);
    else if (value.type == T::Whole) setReported(std::to_string(value.whole));
    else if (value.type == T::Fraction) setReported("x"); // a fraction is no whole number
    else return false;
    return true;
}

TUniCheckBox::TUniCheckBox(TUniForm& form, const ControlDescription& d) : TUniControl(form, d), checked_(d.checked) {}

bool TUniCheckBox::acceptsReport(const ReportedValue& value) const {
    return value.type == ReportedValue::Type::Boolean;
}

bool TUniCheckBox::applyReport(const ReportedValue& value) {
    if (!acceptsReport(value)) return false;
    checked_ = value.boolean;
    return true;
}

namespace {

template <class C> constexpr std::size_t room() {
    static_assert(alignof(C) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    constexpr std::size_t a = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
    return (sizeof(C) + a - 1) / a * a;
}

} // namespace

std::size_t controlSize(ControlKind kind) {
    return ControlKinds::visit(kind, []<class C>() { return room<C>(); });
}

TUniControl* placeControl(void* at, TUniForm& form, const ControlDescription& d) {
    return ControlKinds::visit(d.kind, [&]<class C>() -> TUniControl* { return new (at) C(form, d); });
}
