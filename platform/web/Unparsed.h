#pragma once
// The bytes read and not yet taken by the parser. Right after a read they are a view into the
// thread's buffer, which the thread's next connection reads into; what the parser has not taken
// when the connection waits again is kept in a buffer of the connection's own, and only until the
// parser takes it. An idle connection holds no buffer.
#include <cstddef>
#include <string>
#include <string_view>

class Unparsed {
public:
    std::string_view view() const { return held_.size() > at_ ? std::string_view(held_).substr(at_) : fresh_; }
    bool empty() const { return view().empty(); }

    void arrived(std::string_view bytes) {
        if (held_.size() > at_) held_.append(bytes);
        else fresh_ = bytes;
    }

    void consume(std::size_t n) {
        if (held_.size() <= at_) return fresh_.remove_prefix(n);
        at_ += n;
        if (at_ == held_.size()) drop();
    }

    // Before the thread's buffer is read into again, or the connection waits: it is not the
    // connection's own.
    void keep() {
        if (fresh_.empty()) return;
        held_.assign(fresh_);
        at_ = 0;
        fresh_ = {};
    }

    void drop() {
        std::string().swap(held_);
        at_ = 0;
        fresh_ = {};
    }

private:
    std::string held_;
    std::size_t at_ = 0;
    std::string_view fresh_;
};
