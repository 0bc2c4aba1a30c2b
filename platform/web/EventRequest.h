#pragma once
// The decoding of one event request body (see WIRE.md).
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

struct EventRequest {
    std::string session;
    std::uint64_t seq = 0;
    std::string control;
    std::string event;    // "click" or "ajax"
    std::string ajaxName; // for "ajax"
    std::map<std::string, std::string> params;
    nlohmann::json fields = nlohmann::json::object();
    std::uint64_t digest = 0; // identifies the body, for telling a retry from a reuse

    // The request, or the reason it cannot be one. Invalid UTF-8 is repaired first.
    static std::optional<EventRequest> decode(std::string_view body, std::string& error);
};
