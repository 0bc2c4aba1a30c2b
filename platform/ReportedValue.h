#pragma once
// A field's value as the browser reports it with an event. It only views the event's bytes, so it
// lives no longer than the event it came with.
#include <string_view>

struct ReportedValue {
    enum class Type : unsigned char {
        Other,    // null, a list or an object: no control takes one
        Text,     // valid UTF-8
        Whole,    // a number without fraction or exponent
        Fraction, // any other number
        Boolean,
    };
    Type type = Type::Other;
    std::string_view text;
    // A whole number of 2^63 and above wraps into the negatives, which a spin edit clamps to its
    // minimum like any other number below it.
    long long whole = 0;
    double fraction = 0;
    bool boolean = false;

    static ReportedValue ofText(std::string_view t) { return of(Type::Text, &ReportedValue::text, t); }
    static ReportedValue ofWhole(long long n) { return of(Type::Whole, &ReportedValue::whole, n); }
    static ReportedValue ofFraction(double x) { return of(Type::Fraction, &ReportedValue::fraction, x); }
    static ReportedValue ofBoolean(bool b) { return of(Type::Boolean, &ReportedValue::boolean, b); }

private:
    template <class M> static ReportedValue of(Type type, M ReportedValue::*member, M value) {
        ReportedValue v;
        v.type = type;
        v.*member = value;
        return v;
    }
};
