#include "platform/FormDescription.h"

#include "platform/Limits.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

using nlohmann::json;

namespace {

struct KindName {
    std::string_view name;
    ControlKind kind;
};
constexpr KindName kinds[] = {
    {"TUniButton", ControlKind::Button},       {"TUniComboBox", ControlKind::ComboBox},
    {"TUniEdit", ControlKind::Edit},           {"TUniSpinEdit", ControlKind::SpinEdit},
    {"TUniCheckBox", ControlKind::CheckBox},   {"TUniLabel", ControlKind::Label},
    {"TUniContainerPanel", ControlKind::ContainerPanel}, {"TUniNativeImageList", ControlKind::NativeImageList},
};

template <class T>
T get(const json& j, const char* key, T fallback) {
    auto it = j.find(key);
    return it == j.end() ? fallback : it->get<T>();
}

std::string handlerOf(const json& j, const char* event) {
    auto ev = j.find("events");
    if (ev == j.end()) return {};
    return get<std::string>(*ev, event, "");
}

} // namespace

int FormDescription::indexOf(std::string_view controlName) const {
    if (!byName_.empty()) {
        auto it = byName_.find(controlName);
        return it == byName_.end() ? -1 : it->second;
    }
    for (size_t i = 0; i < controls.size(); ++i)
        if (controls[i].name == controlName) return static_cast<int>(i);
    return -1;
}

void FormDescription::index() {
    byName_.clear();
    for (size_t i = 0; i < controls.size(); ++i) byName_.emplace(controls[i].name, static_cast<int>(i));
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
            cd.kindName = c.at("kind").get<std::string>();
            bool known = false;
            for (const KindName& k : kinds)
                if (k.name == cd.kindName) {
                    cd.kind = k.kind;
                    known = true;
                }
            if (!known) throw std::runtime_error("control " + cd.name + " has the unknown kind " + cd.kindName);
            if (d.indexOf(cd.name) >= 0 || cd.name == d.name)
                throw std::runtime_error("the name " + cd.name + " stands twice");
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
            if (cd.kind == ControlKind::SpinEdit && cd.minValue > cd.maxValue)
                throw std::runtime_error("control " + cd.name + " has a minimum above its maximum");
            if (cd.kind == ControlKind::Edit || cd.kind == ControlKind::ComboBox) {
                auto maxLength = get<std::size_t>(c, "maxLength", 0);
                cd.textLimit = maxLength ? maxLength : limits::fieldTextLimit;
            }
            if (cd.kind == ControlKind::ComboBox && cd.itemIndex >= static_cast<int>(cd.items.size()))
                throw std::runtime_error("control " + cd.name + " selects an item it does not have");
            d.controls.push_back(std::move(cd));
        }
    } catch (const json::exception& e) {
        throw std::runtime_error(std::string("malformed page description: ") + e.what());
    }
    // The browser gets the description as stored, without the server's handler names.
    j.erase("events");
    for (json& c : j["controls"])
        if (c.contains("events"))
            for (auto& [event, handler] : c["events"].items()) handler = true;
    d.clientJson = j.dump(-1, ' ', false, json::error_handler_t::strict);
    d.index();
    return d;
}
