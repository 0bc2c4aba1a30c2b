// The event-request decoder on arbitrary bodies: it refuses or decodes, never crashes, what it
// decodes is valid UTF-8 throughout, and it decides every body as a general JSON parser's tree
// does (tests/support/TreeDecoder.h), for the same reason and with the same values.
#include "platform/Text.h"
#include "platform/web/EventRequest.h"
#include "tests/support/TreeDecoder.h"

#include <cstdlib>

namespace {

bool validTexts(const EventRequest& ev) {
    for (std::string_view t : {ev.session, ev.control, ev.event, ev.ajaxName})
        if (!text::isValidUtf8(t)) return false;
    for (auto& [k, v] : ev.params)
        if (!text::isValidUtf8(k) || !text::isValidUtf8(v)) return false;
    for (const JsonMember& f : ev.fields)
        if (!text::isValidUtf8(f.name) || !text::isValidUtf8(f.value.text)) return false;
    return true;
}

// The field values as the tree holds them: the last of each name, by name, each value's kind and
// content.
bool sameFields(const EventRequest& ev, const nlohmann::json& tree) {
    std::vector<JsonMember> fields = ev.fields;
    keepLastOfEachName(fields);
    if (fields.size() != tree.size()) return false;
    std::size_t i = 0;
    for (const auto& [name, value] : tree.items()) {
        const JsonMember& f = fields[i++];
        ReportedValue r = reported(f.value);
        if (f.name != name) return false;
        if (value.is_string() && (r.type != ReportedValue::Type::Text || r.text != value.get_ref<const std::string&>()))
            return false;
        if (value.is_boolean() && (r.type != ReportedValue::Type::Boolean || r.boolean != value.get<bool>()))
            return false;
        if (value.is_number_integer() && (r.type != ReportedValue::Type::Whole || r.whole != value.get<long long>()))
            return false;
        if (value.is_number_float() && r.type != ReportedValue::Type::Fraction) return false;
        if ((value.is_null() || value.is_structured()) && r.type != ReportedValue::Type::Other) return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    std::string error, treeError;
    auto ev = EventRequest::decode(body, error);
    auto tree = testsupport::treeDecode(body, treeError);
    if (ev.has_value() != tree.has_value() || error != treeError) std::abort();
    if (!ev) {
        if (error.empty()) std::abort();
        return 0;
    }
    if (ev->seq == 0 || !validTexts(*ev)) std::abort();
    if (ev->session != tree->session || ev->seq != tree->seq || ev->control != tree->control ||
        ev->event != tree->event || ev->ajaxName != tree->ajaxName || ev->params != tree->params ||
        ev->digest != tree->digest || !sameFields(*ev, tree->fields))
        std::abort();
    return 0;
}
