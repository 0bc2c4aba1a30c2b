#pragma once
// The roots of the framework's class tree. Every module, form and session counts itself, so that
// the report at exit can say what was never freed.
#include <atomic>
#include <string>
#include <string_view>

class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner = nullptr) : owner_(owner) {}
    TComponent* Owner() const { return owner_; }

private:
    TComponent* owner_;
};

namespace leaks {

// The live instances of one kind of object, counted by each thread apart: every session makes and
// frees a few counted objects, and one shared count would pass its cache line from thread to
// thread on every page. The sum is exact whenever no thread is counting.
class Counter {
public:
    explicit constexpr Counter(unsigned kind) : kind_(kind) {}
    Counter(const Counter&) = delete;
    Counter& operator=(const Counter&) = delete;
    void add(long n) noexcept;
    long live() const;

private:
    const unsigned kind_;
};

// Counts one instance from its construction to its destruction; the counts are reported at exit.
class Counted {
public:
    explicit Counted(Counter& counter) : counter_(counter) { counter_.add(1); }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    ~Counted() { counter_.add(-1); }

private:
    Counter& counter_;
};

inline constexpr unsigned counterKinds = 4;
extern Counter sessions, mainModules, forms, serverModules;

// The lines of the report: one per kind with instances still alive; empty when all were freed.
std::string report();

} // namespace leaks
