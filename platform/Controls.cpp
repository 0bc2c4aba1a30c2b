/*
 * Implements how the controls, shared by every session, read and change their state on one page.
 * Each getter uses the page's field state once the page has made it, and the control's description
 * before that. Each applyReport first checks the value's type with acceptsReport, then normalizes
 * the value. It makes page state only when the page already has some or the new value differs from
 * the description, so a page whose browser reports only defaults stays without state. The
 * accessors without a page argument reach the page through currentPage, and makeControl turns a
 * description's kind into its class through ControlKinds.
 */
#include "platform/Controls.h"

#include "platform/ControlKinds.h"
#include "platform/Form.h"
#include "platform/Session.h"
#include "platform/Text.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <stdexcept>

// The page is UniSession()'s MainForm; a missing session or a missing main form both end in the
// same logic_error.
TUniForm& TUniControl::currentPage() {
    TUniGUISession* s = UniSession();
    TUniForm* page = s ? s->MainForm() : nullptr;
    if (!page) throw std::logic_error("a control is used outside a request of its session");
    return *page;
}

void TUniControl::SetFocus() const { currentPage().setActiveControl(this); }

// Buttons, labels, container panels and image lists keep these defaults, so every report sent to
// them is refused and nothing changes.
bool TUniControl::acceptsReport(const ReportedValue&) const { return false; }

bool TUniControl::applyReport(TUniForm&, const ReportedValue&) const { return false; }

// The empty static gives a reference that outlives the call when there is no state and the
// description picks nothing (itemIndex -1). A picked index must be below Items().size().
const std::string& TUniComboBox::Text(const TUniForm& page) const {
    static const std::string none;
    const State* s = page.fieldState(*this);
    int picked = s ? s->picked : description().itemIndex;
    if (picked >= 0) return Items()[static_cast<size_t>(picked)];
    return s ? s->typed : none;
}

// With items {"Red","Blue"}, "Blue" becomes picked 1 with typed empty, and "blue" becomes picked
// -1 with typed "blue" after UTF-8 repair.
void TUniComboBox::setText(TUniForm& page, std::string_view t) const {
    // A text equal to an item, byte for byte, is that item: no copy of its own is kept.
    const auto& items = Items();
    int picked = -1;
    // The loop stops at the first match, so duplicate items resolve to the lowest index.
    for (size_t i = 0; i < items.size() && picked < 0; ++i)
        if (items[i] == t) picked = static_cast<int>(i);
    std::string typed = picked < 0 ? text::repairUtf8(t) : std::string();
    const State* now = page.fieldState(*this);
    // A text that matches the description and arrives while the page has no state leaves the page
    // without state.
    if (!now && picked == description().itemIndex && typed.empty()) return; // as the description has it
    State& s = page.changedFieldState(*this);
    s.picked = picked;
    s.typed = std::move(typed);
    s.typed.shrink_to_fit();
}

// Only a typed text is searched; with items {"Red"}, the typed "RED" gives 0 while Text still
// returns "RED". Without state, this returns the description's itemIndex, which may be -1.
int TUniComboBox::ItemIndex(const TUniForm& page) const {
    const State* s = page.fieldState(*this);
    int picked = s ? s->picked : description().itemIndex;
    if (picked >= 0 || !s) return picked;
    const auto& items = Items();
    for (size_t i = 0; i < items.size(); ++i)
        if (text::equalsIgnoreCase(items[i], s->typed)) return static_cast<int>(i);
    return -1;
}

bool TUniComboBox::acceptsReport(const ReportedValue& value) const { return value.type == ReportedValue::Type::Text; }

// Every reported text goes through setText, so its item matching and UTF-8 repair apply.
bool TUniComboBox::applyReport(TUniForm& page, const ReportedValue& value) const {
    if (!acceptsReport(value)) return false;
    setText(page, value.text);
    return true;
}

const std::string& TUniEdit::Text(const TUniForm& page) const {
    const State* s = page.fieldState(*this);
    return s ? s->text : description().text;
}

bool TUniEdit::acceptsReport(const ReportedValue& value) const { return value.type == ReportedValue::Type::Text; }

// The comparison with the description uses the repaired text, so a report that repairs to the
// description's text makes no state.
bool TUniEdit::applyReport(TUniForm& page, const ReportedValue& value) const {
    if (!acceptsReport(value)) return false;
    std::string text = text::repairUtf8(value.text);
    if (page.fieldState(*this) || text != description().text) page.changedFieldState(*this).text = std::move(text);
    return true;
}

long TUniSpinEdit::Value(const TUniForm& page) const {
    const State* s = page.fieldState(*this);
    return s ? s->value : description().value;
}

// from_chars must consume the whole trimmed text. " 42 " gives 42, while "4x", "", "+5" and "1.5"
// each give -1. "99999999999999999999" gives LONG_MAX, and the same digits with a leading '-' give
// LONG_MIN. std::clamp needs MinValue() not above MaxValue().
void TUniSpinEdit::setReported(TUniForm& page, std::string_view reported) const {
    std::string_view t = text::trim(reported);
    long v = -1;
    long parsed = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), parsed);
    if (!t.empty() && end == t.data() + t.size()) {
        if (ec == std::errc()) v = parsed;
        // Out of range of a long: still a whole number, on one side of the limits or the other.
        else if (ec == std::errc::result_out_of_range) v = t.front() == '-' ? LONG_MIN : LONG_MAX;
    }
    v = std::clamp(v, MinValue(), MaxValue());
    if (page.fieldState(*this) || v != description().value) page.changedFieldState(*this).value = v;
}

bool TUniSpinEdit::acceptsReport(const ReportedValue& value) const {
    using T = ReportedValue::Type;
    return value.type == T::Text || value.type == T::Whole || value.type == T::Fraction;
}

// A whole number passes through to_string, so it meets the same clamping as text. A fraction
// becomes -1 and is then clamped: with range 0..10 it is stored as 0, and a page at its
// description value of 0 makes no state.
bool TUniSpinEdit::applyReport(TUniForm& page, const ReportedValue& value) const {
    using T = ReportedValue::Type;
    if (value.type == T::Text) setReported(page, value.text);
    else if (value.type == T::Whole) setReported(page, std::to_string(value.whole));
    else if (value.type == T::Fraction) setReported(page, "x"); // a fraction is no whole number
    else return false;
    return true;
}

bool TUniCheckBox::Checked(const TUniForm& page) const {
    const State* s = page.fieldState(*this);
    return s ? s->checked : description().checked;
}

bool TUniCheckBox::acceptsReport(const ReportedValue& value) const {
    return value.type == ReportedValue::Type::Boolean;
}

// A report equal to the description's checked value makes no state on a page that has none.
bool TUniCheckBox::applyReport(TUniForm& page, const ReportedValue& value) const {
    if (!acceptsReport(value)) return false;
    if (page.fieldState(*this) || value.boolean != description().checked)
        page.changedFieldState(*this).checked = value.boolean;
    return true;
}

// The control keeps a reference to `d`, so `d` must outlive it. Each kind in ControlKinds must be
// constructible from (d, index).
std::unique_ptr<TUniControl> makeControl(const ControlDescription& d, std::size_t index) {
    return ControlKinds::visit(
        d.kind, [&]<class C>() -> std::unique_ptr<TUniControl> { return std::make_unique<C>(d, index); });
}
