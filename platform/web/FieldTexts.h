#pragma once
// The bounds on the texts an event may leave in its session (see Limits.h): checked whole before
// any field value is taken, so that an event beyond them is refused and changes nothing.
#include "platform/web/JsonCursor.h"

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class TUniForm;

namespace fieldTexts {

// The characters (Unicode code points) of a text that is valid UTF-8.
std::size_t length(std::string_view utf8);

// Why the event's field values and parameters cannot be taken into the page, or empty when they
// can. `values` holds the reported value of each control by its index, or none; a field that the
// event does not report counts with the text it keeps.
std::string refusal(const TUniForm& form, const std::vector<const JsonValue*>& values,
                    const std::map<std::string, std::string>& params);

} // namespace fieldTexts
