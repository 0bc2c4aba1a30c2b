#pragma once
// The decoding of one event request body (see WIRE.md), in one pass over the body and without a
// tree: the event's texts are views into its own copy of the body.
#include "platform/ReportedValue.h"
#include "platform/web/JsonCursor.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct EventRequest {
    std::string_view session;
    std::uint64_t seq = 0;
    std::string_view control;
    std::string_view event;    // "click" or "ajax"
    std::string_view ajaxName; // for "ajax"
    std::map<std::string, std::string> params;
    // The field values in the order of the body; of a name given twice, the last counts.
    std::vector<JsonMember> fields;
    std::uint64_t digest = 0; // identifies the body, for telling a retry from a reuse

    // The request, or the reason it cannot be one. Invalid UTF-8 is repaired first.
    static std::optional<EventRequest> decode(std::string_view body, std::string& error);

private:
    std::shared_ptr<char[]> bytes_; // the body, then the room for the texts whose escapes are undone
};

// A field value as the controls take it.
ReportedValue reported(const JsonValue& v);
