#include "platform/web/EventRequest.h"

#include "platform/Text.h"

#include <functional>

std::optional<EventRequest> EventRequest::decode(std::string_view body, std::string& error) {
    using nlohmann::json;
    std::string repaired;
    if (!text::isValidUtf8(body)) {
        repaired = text::repairUtf8(body);
        body = repaired;
    }
    json j = json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        error = "The event request is not a JSON object.";
        return std::nullopt;
    }
    EventRequest r;
    r.digest = std::hash<std::string_view>{}(body);
    auto str = [&](const char* key, std::string& into, bool required) {
        auto it = j.find(key);
        if (it == j.end()) return !required;
        if (!it->is_string()) return false;
        into = it->get<std::string>();
        return true;
    };
    if (!str("s", r.session, true)) {
        error = "The event request names no session.";
        return std::nullopt;
    }
    // Sequence numbers are counted from 1; anything else (a fraction, a sign, a text) is refused.
    auto n = j.find("n");
    if (n == j.end() || !n->is_number_unsigned() || n->get<std::uint64_t>() == 0 ||
        n->get<std::uint64_t>() > (std::uint64_t{1} << 53)) {
        error = "The event request has no valid sequence number.";
        return std::nullopt;
    }
    r.seq = n->get<std::uint64_t>();
    if (!str("c", r.control, true) || !str("e", r.event, true) || !str("a", r.ajaxName, false)) {
        error = "The event request names no control or event.";
        return std::nullopt;
    }
    if (auto p = j.find("p"); p != j.end()) {
        if (!p->is_object()) {
            error = "The event parameters are not an object.";
            return std::nullopt;
        }
        for (auto& [k, v] : p->items()) {
            if (!v.is_string()) {
                error = "The event parameter " + k + " is not a text.";
                return std::nullopt;
            }
            r.params[k] = v.get<std::string>();
        }
    }
    if (auto f = j.find("f"); f != j.end()) {
        if (!f->is_object()) {
            error = "The field values are not an object.";
            return std::nullopt;
        }
        r.fields = std::move(*f);
    }
    return r;
}
