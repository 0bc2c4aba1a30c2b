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

// Counts the live instances of one kind of object; the counts are reported at exit.
class Counted {
public:
    explicit Counted(std::atomic<long>& counter) : counter_(counter) {
        counter_.fetch_add(1, std::memory_order_relaxed);
    }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    ~Counted() { counter_.fetch_sub(1, std::memory_order_relaxed); }

private:
    std::atomic<long>& counter_;
};

extern std::atomic<long> sessions, mainModules, forms, serverModules;

// The lines of the report: one per kind with instances still alive; empty when all were freed.
std::string report();

} // namespace leaks
