// The index of a page description's control names, which every event's field values go through.
#include "platform/FormDescription.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FormDescription, EveryNameFindsItsControlAndNoOtherNameFindsOne) {
    // Enough controls that names share slots and probes run on.
    std::string json = R"({"name": "F", "controls": [)";
    for (int i = 0; i < 100; ++i)
        json += (i ? "," : "") + std::string(R"({"name": "c)") + std::to_string(i) + R"(", "kind": "TUniEdit"})";
    json += "]}";
    FormDescription d = parseFormDescription(json);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(d.indexOf("c" + std::to_string(i)), i);
    const std::string absent[] = {"", "c", "c100", "C1", "c01", "c1 ", " c1", "F", std::string("c1\0", 3), "c99c99"};
    for (const std::string& name : absent) EXPECT_EQ(d.indexOf(name), -1) << name;
}

} // namespace
