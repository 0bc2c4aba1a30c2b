#pragma once
// A stored page description, parsed once at start into an immutable tree that every session's
// page shares. A session's page holds only what can change (see Controls.h).
#include <string>
#include <string_view>
#include <vector>

// A control kind: its place in the list of kinds (ControlKinds.h).
enum class ControlKind : unsigned char {};

struct ControlDescription {
    std::string name;
    ControlKind kind;
    int parent = -1; // index of the parent control; -1 is the form itself
    std::string caption, hint, text, emptyText;
    std::vector<std::string> items;
    int itemIndex = -1;
    bool checked = false;
    long value = 0, minValue = 0, maxValue = 0;
    int modalResult = 0;
    std::string onClick; // handler name, empty when unbound
    // The characters the control's text may hold: its "maxLength" when the description gives one,
    // else the platform's default; 0 for a control with no text of the browser's (see Limits.h).
    std::size_t textLimit = 0;
};

struct FormDescription {
    std::string name;
    std::string caption;
    std::string onShow, onAjaxEvent;
    std::vector<ControlDescription> controls;
    std::string clientJson; // the description as the browser runtime receives it, made once

    int indexOf(std::string_view controlName) const;
    // Makes the index of names that indexOf() looks in; once the controls stand.
    void index();

private:
    std::size_t slotOf(std::string_view name) const;
    // The names' index: by hash, with linear probing; each slot holds a control index + 1, or 0.
    std::vector<int> slots_;
};

// Throws std::runtime_error naming the fault: malformed data, an unknown control kind, a parent
// that does not stand before its child, a name used twice.
FormDescription parseFormDescription(std::string_view json);
