/*
 * Turns a stored JSON page description into a FormDescription: first the form's own fields, then
 * each control in order, checked as it is read, and last the text the browser runtime receives.
 * Controls refer to their parent by index. While parsing, indexOf finds names by a linear scan,
 * because the hash index is built by index() only once every control stands. A JSON error, such as
 * a missing required key or a value of the wrong type, comes out as std::runtime_error carrying
 * the parser's message. The checks on the controls throw std::runtime_error directly.
 */
#include "platform/FormDescription.h"

#include "platform/ControlKinds.h"
#include "platform/Limits.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <stdexcept>

using nlohmann::json;

namespace {

// A missing key gives the fallback. A key that is present with a value of another type makes
// get<T>() throw a json exception, which parseFormDescription turns into std::runtime_error.
template <class T> T get(const json& j, const char* key, T fallback) {
    auto it = j.find(key);
    return it == j.end() ? fallback : it->get<T>();
}

bool isField(ControlKind kind) {
    return ControlKinds::visit(kind, []<class C>() { return C::isField; });
}

bool isTextField(ControlKind kind) {
    return ControlKinds::visit(kind, []<class C>() { return C::isTextField; });
}

// An absent "events" object and an absent event both give the empty string, which marks the
// handler as unbound.
std::string handlerOf(const json& j, const char* event) {
    auto ev = j.find("events");
    if (ev == j.end()) return {};
    return get<std::string>(*ev, event, "");
}

} // namespace

std::size_t FormDescription::slotOf(std::string_view name) const {
    // FNV-1a: names are short, and every event looks up each of its fields.
    std::uint32_t h = 2166136261u;
    for (unsigned char c : name) h = (h ^ c) * 16777619u;
    // The mask works as a modulo only because index() always makes the table a power of two in
    // size.
    return h & (slots_.size() - 1);
}

int FormDescription::indexOf(std::string_view controlName) const {
    if (!slots_.empty()) {
        // Probing stops at the first empty slot (i = -1, not found) or at the matching name. It
        // always ends because index() keeps the table at most half full. Before index() has run,
        // slots_ is empty and the linear scan below answers instead.
        for (std::size_t at = slotOf(controlName);; at = (at + 1) & (slots_.size() - 1)) {
            int i = slots_[at] - 1;
            if (i < 0 || controls[static_cast<size_t>(i)].name == controlName) return i;
        }
    }
    for (size_t i = 0; i < controls.size(); ++i)
        if (controls[i].name == controlName) return static_cast<int>(i);
    return -1;
}

void FormDescription::index() {
    // At most half full, so that a probe ends soon at an empty slot.
    slots_.assign(std::bit_ceil(std::max<std::size_t>(8, 2 * controls.size())), 0);
    for (size_t i = 0; i < controls.size(); ++i) {
        std::size_t at = slotOf(controls[i].name);
        // Walks past slots taken by other names. A slot holding the same name stops the walk, so a
        // repeated name is not stored again.
        while (slots_[at] != 0 && controls[static_cast<size_t>(slots_[at] - 1)].name != controls[i].name)
            at = (at + 1) & (slots_.size() - 1);
        if (slots_[at] == 0) slots_[at] = static_cast<int>(i) + 1; // of a name given twice, the first
    }
}

FormDescription parseFormDescription(std::string_view text) {
    FormDescription d;
    json j;
    try {
        j = json::parse(text);
        d.name = j.at("name").get<std::string>();
        d.caption = get<std::string>(j, "caption", "");
        d.onShow = handlerOf(j, "OnShow");
        d.onAjaxEvent = handlerOf(j, "OnAjaxEvent");
        for (const json& c : j.at("controls")) {
            ControlDescription cd;
            cd.name = c.at("name").get<std::string>();
            std::string kindName = c.at("kind").get<std::string>();
            std::optional<ControlKind> kind = ControlKinds::named(kindName);
            if (!kind) throw std::runtime_error("control " + cd.name + " has the unknown kind " + kindName);
            cd.kind = *kind;
            // Here indexOf scans linearly and so sees only earlier controls. A control may not
            // take the form's name either, since that name in "parent" means the form itself.
            if (d.indexOf(cd.name) >= 0 || cd.name == d.name)
                throw std::runtime_error("the name " + cd.name + " stands twice");
            // No "parent" means the form, which leaves parent at -1. A parent must come earlier in
            // the list, so the tree cannot loop back on itself.
            std::string parent = get<std::string>(c, "parent", d.name);
            if (parent != d.name) {
                cd.parent = d.indexOf(parent);
                if (cd.parent < 0)
                    throw std::runtime_error("control " + cd.name + " names the parent " + parent +
                                             ", which does not stand before it");
            }
            cd.caption = get<std::string>(c, "caption", "");
            cd.hint = get<std::string>(c, "hint", "");
            cd.text = get<std::string>(c, "text", "");
            cd.emptyText = get<std::string>(c, "emptyText", "");
            cd.items = get<std::vector<std::string>>(c, "items", {});
            cd.itemIndex = get<int>(c, "itemIndex", -1);
            cd.checked = get<bool>(c, "checked", false);
            cd.value = get<long>(c, "value", 0);
            cd.minValue = get<long>(c, "minValue", 0);
            cd.maxValue = get<long>(c, "maxValue", 0);
            cd.modalResult = get<int>(c, "modalResult", 0);
            cd.onClick = handlerOf(c, "OnClick");
            // Both sides clamp a spin edit's value to its range, which must then be one.
            if (cd.kind == ControlKinds::of<TUniSpinEdit>() && cd.minValue > cd.maxValue)
                throw std::runtime_error("control " + cd.name + " has a minimum above its maximum");
            if (isTextField(cd.kind)) {
                // A maxLength that is 0 or absent gives the platform default. Controls that are
                // not text fields keep a textLimit of 0.
                auto maxLength = get<std::size_t>(c, "maxLength", 0);
                cd.textLimit = maxLength ? maxLength : limits::fieldTextLimit;
            }
            if (cd.kind == ControlKinds::of<TUniComboBox>() && cd.itemIndex >= static_cast<int>(cd.items.size()))
                throw std::runtime_error("control " + cd.name + " selects an item it does not have");
            d.controls.push_back(std::move(cd));
        }
    } catch (const json::exception& e) {
        // Only json exceptions are rewrapped here; the runtime_errors thrown above pass through as
        // they are.
        throw std::runtime_error(std::string("malformed page description: ") + e.what());
    }
    // The browser gets the description as stored, without the server's handler names, and with
    // each control whose value its events report marked as a field.
    j.erase("events");
    for (std::size_t i = 0; i < d.controls.size(); ++i) {
        // Index i matches between the JSON array and controls, since each control was pushed in
        // the order of that array.
        json& c = j["controls"][i];
        if (c.contains("events"))
            for (auto& [event, handler] : c["events"].items()) handler = true;
        if (isField(d.controls[i].kind)) c["field"] = true;
    }
    // With error_handler_t::strict, dump throws on a string that is not valid UTF-8 rather than
    // replacing its bytes.
    d.clientJson = j.dump(-1, ' ', false, json::error_handler_t::strict);
    // Built last, once every control stands, so that later lookups use the hash index.
    d.index();
    return d;
}
