#include "platform/web/EventRequest.h"

#include "platform/Text.h"

#include <functional>

namespace {

using nlohmann::json;

// Each part of the request is read into r: what makes it no event request, or empty.
using Part = std::string (*)(json& j, EventRequest& r);

// A text member: an absent one is taken as empty unless it is required.
bool readText(const json& j, const char* key, std::string& into, bool required) {
    auto it = j.find(key);
    if (it == j.end()) return !required;
    if (!it->is_string()) return false;
    into = it->get<std::string>();
    return true;
}

std::string readSession(json& j, EventRequest& r) {
    if (!readText(j, "s", r.session, true)) return "The event request names no session.";
    return {};
}

// Sequence numbers are counted from 1; anything else (a fraction, a sign, a text) is refused.
std::string readSequence(json& j, EventRequest& r) {
    auto n = j.find("n");
    if (n == j.end() || !n->is_number_unsigned() || n->get<std::uint64_t>() == 0 ||
        n->get<std::uint64_t>() > (std::uint64_t{1} << 53))
        return "The event request has no valid sequence number.";
    r.seq = n->get<std::uint64_t>();
    return {};
}

std::string readEvent(json& j, EventRequest& r) {
    if (!readText(j, "c", r.control, true) || !readText(j, "e", r.event, true) || !readText(j, "a", r.ajaxName, false))
        return "The event request names no control or event.";
    return {};
}

std::string readParams(json& j, EventRequest& r) {
    auto p = j.find("p");
    if (p == j.end()) return {};
    if (!p->is_object()) return "The event parameters are not an object.";
    for (auto& [k, v] : p->items()) {
        if (!v.is_string()) return "The event parameter " + k + " is not a text.";
        r.params[k] = v.get<std::string>();
    }
    return {};
}

std::string readFields(json& j, EventRequest& r) {
    auto f = j.find("f");
    if (f == j.end()) return {};
    if (!f->is_object()) return "The field values are not an object.";
    r.fields = std::move(*f);
    return {};
}

} // namespace

std::optional<EventRequest> EventRequest::decode(std::string_view body, std::string& error) {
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
    // In this order: a request wrong in several parts is refused for the first.
    for (Part read : {readSession, readSequence, readEvent, readParams, readFields})
        if (std::string why = read(j, r); !why.empty()) {
            error = std::move(why);
            return std::nullopt;
        }
    return r;
}
