/*
 * Checks the texts an event would leave before it is applied. Each control with a text limit is
 * measured in code points, using the reported text or else the text the control keeps. The sum is
 * checked against the session limit, and names plus values of the parameters against the event
 * limit. The first breach gives the message.
 */
#include "platform/web/FieldTexts.h"

#include "platform/ControlKinds.h"
#include "platform/Form.h"
#include "platform/Limits.h"

namespace fieldTexts {

std::size_t length(std::string_view utf8) {
    std::size_t n = 0;
    // Counts every byte that is not a continuation byte (10xxxxxx). For example, "é" is 0xC3 0xA9
    // and counts as 1.
    for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

namespace {

std::string_view keptText(const TUniForm& form, const TUniControl& c) {
    // Kinds that are not text fields give an empty view, which counts as 0.
    return ControlKinds::visit(c.description().kind, [&]<class C>() -> std::string_view {
        if constexpr (C::isTextField) return static_cast<const C&>(c).Text(form);
        else return {};
    });
}

} // namespace

std::string refusal(const TUniForm& form, const std::vector<const JsonValue*>& values,
                    const std::map<std::string, std::string>& params) {
    const auto& controls = form.model().description().controls;
    std::size_t total = 0;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const ControlDescription& d = controls[i];
        // Controls without a limit are left out of the total as well.
        if (!d.textLimit) continue;
        const JsonValue* reported = values[i];
        // A reported non-text value falls back to the kept text.
        std::size_t n = reported && reported->type == JsonValue::Type::Text ? length(reported->text) :
                                                                              length(keptText(form, *form.control(i)));
        if (n > d.textLimit)
            return "The text for " + d.name + " is too long: at most " + std::to_string(d.textLimit) + " characters.";
        total += n;
    }
    if (total > limits::sessionTextLimit)
        return "The texts of the page are too long together: at most " + std::to_string(limits::sessionTextLimit) +
               " characters.";
    std::size_t paramsLength = 0;
    for (const auto& [name, value] : params) paramsLength += length(name) + length(value);
    if (paramsLength > limits::eventParamsLimit)
        return "The event parameters are too long: at most " + std::to_string(limits::eventParamsLimit) +
               " characters.";
    return {};
}

} // namespace fieldTexts
