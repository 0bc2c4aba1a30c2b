/*
 * Turns an event request body into an EventRequest. Invalid UTF-8 is repaired first, and the body
 * is copied into a buffer the request owns. readObject then reads that copy once, keeping the last
 * value of each one-letter member it knows. refusal checks those values in a fixed order and fills
 * the request. Its texts are views into the copy or into the room after it. The digest hashes the
 * copy.
 */
#include "platform/web/EventRequest.h"

#include "platform/Text.h"

#include <cstring>
#include <functional>

namespace {

// The members of the request object that it reads, each the last of its name in the body.
enum Part { S, N, C, E, A, P, F, PartCount };
// One slot per Part. The members of p and f are kept in params and fields when those values are
// objects.
struct Parts {
    JsonValue value[PartCount];
    bool has[PartCount] = {};
    std::vector<JsonMember> params, fields;
};

// The position in "snceapf" follows the order of Part, so "s" gives S and "f" gives F. Any other
// name, including longer ones, gives -1.
int partOf(std::string_view name) {
    static constexpr std::string_view names = "snceapf";
    std::size_t i = name.size() == 1 ? names.find(name.front()) : std::string_view::npos;
    return i == std::string_view::npos ? -1 : static_cast<int>(i);
}

bool readObject(JsonCursor& in, Parts& parts) {
    if (!in.take('{')) return false;
    if (in.take('}')) return true;
    for (;;) {
        std::string_view name;
        JsonValue ignored;
        if (in.peek() != '"' || !in.text(name) || !in.take(':')) return false;
        int part = partOf(name);
        // Unknown members are read into a local and dropped. A repeated known name overwrites its
        // slot, so the last one counts.
        JsonValue& into = part < 0 ? ignored : parts.value[part];
        if (part >= 0) parts.has[part] = true;
        // The parameters and the fields are taken member by member, every other value whole.
        std::vector<JsonMember>* members = part == P ? &parts.params : part == F ? &parts.fields : nullptr;
        // A p or f that is not an object is read whole, and refusal rejects it by its type.
        if (members && in.peek() == '{') {
            into = JsonValue();
            into.type = JsonValue::Type::Object;
            if (!in.members(*members)) return false;
        } else if (!in.value(into)) {
            return false;
        }
        if (in.take('}')) return true;
        if (!in.take(',')) return false;
    }
}

bool isText(const Parts& parts, Part p) { return parts.has[p] && parts.value[p].type == JsonValue::Type::Text; }

// In this order: a request wrong in several parts is refused for the first.
std::string refusal(Parts& parts, EventRequest& r) {
    const JsonValue* v = parts.value;
    if (!isText(parts, S)) return "The event request names no session.";
    r.session = v[S].text;
    // Sequence numbers run from 1 to 2^53; 0 is refused.
    if (!parts.has[N] || v[N].type != JsonValue::Type::Unsigned || v[N].unsignedValue == 0 ||
        v[N].unsignedValue > (std::uint64_t{1} << 53))
        return "The event request has no valid sequence number.";
    r.seq = v[N].unsignedValue;
    if (!isText(parts, C) || !isText(parts, E) || (parts.has[A] && !isText(parts, A)))
        return "The event request names no control or event.";
    r.control = v[C].text;
    r.event = v[E].text;
    r.ajaxName = v[A].text;
    if (parts.has[P]) {
        if (v[P].type != JsonValue::Type::Object) return "The event parameters are not an object.";
        // Sorts by name and keeps the last of each name, so emplace below sees each name once.
        keepLastOfEachName(parts.params);
        for (const JsonMember& m : parts.params) {
            if (m.value.type != JsonValue::Type::Text)
                return "The event parameter " + std::string(m.name) + " is not a text.";
            r.params.emplace(m.name, m.value.text);
        }
    }
    if (parts.has[F]) {
        if (v[F].type != JsonValue::Type::Object) return "The field values are not an object.";
        // Moved as read; repeated field names are not removed here.
        r.fields = std::move(parts.fields);
    }
    return {};
}

} // namespace

std::optional<EventRequest> EventRequest::decode(std::string_view body, std::string& error) {
    std::string repaired;
    if (!text::isValidUtf8(body)) {
        repaired = text::repairUtf8(body);
        body = repaired;
    }
    EventRequest r;
    // The first body.size() bytes hold the body, and the next ones are room where escaped texts
    // are written undone.
    r.bytes_ = std::make_shared<char[]>(2 * body.size() + 1);
    std::memcpy(r.bytes_.get(), body.data(), body.size());
    std::string_view copy(r.bytes_.get(), body.size());
    JsonCursor in(copy, r.bytes_.get() + body.size());
    Parts parts;
    // start() skips a byte order mark; atEnd() refuses anything after the object.
    if (!in.start() || !readObject(in, parts) || !in.atEnd()) {
        error = "The event request is not a JSON object.";
        return std::nullopt;
    }
    if (std::string why = refusal(parts, r); !why.empty()) {
        error = std::move(why);
        return std::nullopt;
    }
    // The digest is taken over the repaired bytes, so bodies that differ only in whitespace get
    // different digests.
    r.digest = std::hash<std::string_view>{}(copy);
    return r;
}

ReportedValue reported(const JsonValue& v) {
    switch (v.type) {
    case JsonValue::Type::Text: return ReportedValue::ofText(v.text);
    case JsonValue::Type::Unsigned: return ReportedValue::ofWhole(static_cast<long long>(v.unsignedValue));
    case JsonValue::Type::Integer: return ReportedValue::ofWhole(v.integer);
    case JsonValue::Type::Fraction: return ReportedValue::ofFraction(v.fraction);
    case JsonValue::Type::Boolean: return ReportedValue::ofBoolean(v.boolean);
    // Null, objects and arrays give an empty ReportedValue.
    default: return {};
    }
}
