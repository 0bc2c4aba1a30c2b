// The list of control kinds: every kind in it is known by its name to the description parser, is
// made as its own class, and is a field to the browser exactly when
// its control takes a reported value.
#include "platform/ControlKinds.h"
#include "platform/Form.h"
#include "platform/FormDescription.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <iterator>
#include <memory>
#include <string>
#include <typeinfo>

namespace {

// A description with one control of the kind, and that control as the browser receives it.
struct OneControl {
    FormDescription description;
    nlohmann::json client;

    explicit OneControl(std::string_view kindName) {
        nlohmann::json control = {{"name", "c"}, {"kind", kindName}, {"caption", "x"}};
        nlohmann::json stored = {{"name", "F"}, {"controls", nlohmann::json::array({control})}};
        description = parseFormDescription(stored.dump());
        client = nlohmann::json::parse(description.clientJson)["controls"][0];
    }
};

TEST(ControlKinds, EveryKindParsesMakesAndReportsAsItsClassSays) {
    const std::size_t count = std::size(ControlKinds::names);
    ASSERT_EQ(count, 8u);
    for (std::size_t i = 0; i < count; ++i) {
        const auto kind = static_cast<ControlKind>(i);
        const std::string_view name = ControlKinds::name(kind);
        SCOPED_TRACE(std::string(name));
        ASSERT_EQ(ControlKinds::named(name), kind);

        OneControl one(name);
        const ControlDescription& d = one.description.controls.at(0);
        ASSERT_EQ(d.kind, kind);

        ControlKinds::visit(kind, [&]<class C>() {
            EXPECT_EQ(C::kindName, name);
            EXPECT_EQ(ControlKinds::of<C>(), kind);
            EXPECT_EQ(d.textLimit != 0, C::isTextField);
            EXPECT_EQ(one.client.value("field", false), C::isField) << one.client.dump();

            std::unique_ptr<TUniControl> made = makeControl(d, 0);
            EXPECT_EQ(typeid(*made), typeid(C));
            EXPECT_EQ(made->Name(), "c");
            // A field takes a value of some type; any other control takes none.
            bool takesSome = false;
            for (const ReportedValue& value :
                 {ReportedValue::ofText("text"), ReportedValue::ofWhole(5), ReportedValue::ofBoolean(true)})
                takesSome = takesSome || made->acceptsReport(value);
            EXPECT_EQ(takesSome, C::isField);
        });
    }
    EXPECT_EQ(ControlKinds::named("TUniMemo"), std::nullopt);
    EXPECT_EQ(ControlKinds::named("tuniedit"), std::nullopt);
}

TEST(ControlKinds, TheFieldMarkIsAddedWithoutChangingTheStoredKeys) {
    OneControl edit("TUniEdit");
    EXPECT_EQ(edit.client, nlohmann::json({{"name", "c"}, {"kind", "TUniEdit"}, {"caption", "x"}, {"field", true}}));
    OneControl label("TUniLabel");
    EXPECT_EQ(label.client, nlohmann::json({{"name", "c"}, {"kind", "TUniLabel"}, {"caption", "x"}}));
}

} // namespace
