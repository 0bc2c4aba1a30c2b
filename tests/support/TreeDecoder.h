#pragma once
// The event decoder held against: a body read whole into a general JSON parser's tree, and the
// event's parts taken from that tree one by one. Slow, and plainly right; the server's own
// decoder must decide every body as it does and take the same values.
#include "platform/Text.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace testsupport {

struct TreeEvent {
    std::string session;
    std::uint64_t seq = 0;
    std::string control, event, ajaxName;
    std::map<std::string, std::string> params;
    nlohmann::json fields = nlohmann::json::object();
    std::uint64_t digest = 0;
};

namespace treeDecoder {

using nlohmann::json;

inline bool readText(const json& j, const char* key, std::string& into, bool required) {
    auto it = j.find(key);
    if (it == j.end()) return !required;
    if (!it->is_string()) return false;
    into = it->get<std::string>();
    return true;
}

// The reason the body is no event request, or empty; in the order the parts are read.
inline std::string read(json& j, TreeEvent& r) {
    if (!readText(j, "s", r.session, true)) return "The event request names no session.";
    auto n = j.find("n");
    if (n == j.end() || !n->is_number_unsigned() || n->get<std::uint64_t>() == 0 ||
        n->get<std::uint64_t>() > (std::uint64_t{1} << 53))
        return "The event request has no valid sequence number.";
    r.seq = n->get<std::uint64_t>();
    if (!readText(j, "c", r.control, true) || !readText(j, "e", r.event, true) || !readText(j, "a", r.ajaxName, false))
        return "The event request names no control or event.";
    if (auto p = j.find("p"); p != j.end()) {
        if (!p->is_object()) return "The event parameters are not an object.";
        for (auto& [k, v] : p->items()) {
            if (!v.is_string()) return "The event parameter " + k + " is not a text.";
            r.params[k] = v.get<std::string>();
        }
    }
    if (auto f = j.find("f"); f != j.end()) {
        if (!f->is_object()) return "The field values are not an object.";
        r.fields = std::move(*f); // moved: a copy of a deeply nested value recurses as deep
    }
    return {};
}

} // namespace treeDecoder

inline std::optional<TreeEvent> treeDecode(std::string_view body, std::string& error) {
    std::string repaired;
    if (!text::isValidUtf8(body)) {
        repaired = text::repairUtf8(body);
        body = repaired;
    }
    nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        error = "The event request is not a JSON object.";
        return std::nullopt;
    }
    TreeEvent r;
    r.digest = std::hash<std::string_view>{}(body);
    error = treeDecoder::read(j, r);
    if (!error.empty()) return std::nullopt;
    return r;
}

} // namespace testsupport
