#pragma once
// The framework's control kinds, listed once. The description parser knows a kind by its name
// here, a page class makes its controls through it, and what the browser reports of a
// control follows from the kind's own constants (Controls.h). A new kind is a class there and its
// name in this list.
#include "platform/Controls.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>

template <class... Kinds> struct ControlKindList {
    static constexpr std::string_view names[] = {Kinds::kindName...};

    // The kind of the class C, which must be one of the list.
    template <class C> static constexpr ControlKind of() {
        static_assert((std::is_same_v<C, Kinds> || ...), "not a control kind of the list");
        constexpr bool same[] = {std::is_same_v<C, Kinds>...};
        std::size_t i = 0;
        while (!same[i]) ++i;
        return static_cast<ControlKind>(i);
    }

    // The kind a description names, if the list has it.
    static std::optional<ControlKind> named(std::string_view name) {
        for (std::size_t i = 0; i < sizeof...(Kinds); ++i)
            if (names[i] == name) return static_cast<ControlKind>(i);
        return std::nullopt;
    }

    static std::string_view name(ControlKind kind) { return names[static_cast<std::size_t>(kind)]; }

    // What f.template operator()<C>() gives for the class C of the kind; every kind's call has
    // the same result type. One indexed call, as a switch over the kinds would be.
    template <class F> static decltype(auto) visit(ControlKind kind, F&& f) {
        using Result = decltype(f.template operator()<std::tuple_element_t<0, std::tuple<Kinds...>>>());
        static constexpr Result (*calls[])(F&) = {&call<Kinds, F, Result>...};
        return calls[static_cast<std::size_t>(kind)](f);
    }

private:
    template <class C, class F, class Result> static Result call(F& f) { return f.template operator()<C>(); }
};

using ControlKinds = ControlKindList<TUniButton, TUniComboBox, TUniEdit, TUniSpinEdit, TUniCheckBox, TUniLabel,
                                     TUniContainerPanel, TUniNativeImageList>;
