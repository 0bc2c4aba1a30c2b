#include "platform/web/SecurityPolicy.h"

#include "platform/Random.h"
#include "platform/ServerSettings.h"
#include "platform/Text.h"
#include "platform/web/HeaderValue.h"
#include "platform/web/PageRenderer.h"
#include "platform/web/RequestTarget.h"

#include <algorithm>

namespace {

void addHost(std::vector<std::string>& hosts, std::string_view address) {
    std::string origin = SecurityPolicy::originOf(text::trim(address));
    if (!origin.empty() && std::find(hosts.begin(), hosts.end(), origin) == hosts.end())
        hosts.push_back(std::move(origin));
}

// The value of attribute `name` inside one tag's text (quoted or not), or empty.
std::string_view attribute(std::string_view tag, std::string_view name) {
    std::string lowered = text::lower(tag);
    for (std::size_t at = lowered.find(name); at != std::string::npos; at = lowered.find(name, at + 1)) {
        char before = at ? lowered[at - 1] : ' ';
        std::size_t eq = lowered.find_first_not_of(" \t\r\n", at + name.size());
        if ((before != ' ' && before != '\t' && before != '\r' && before != '\n') || eq == std::string::npos ||
            lowered[eq] != '=')
            continue;
        std::size_t v = lowered.find_first_not_of(" \t\r\n", eq + 1);
        if (v == std::string::npos) return {};
        char quote = tag[v];
        if (quote == '"' || quote == '\'') {
            std::size_t end = tag.find(quote, v + 1);
            return tag.substr(v + 1, (end == std::string::npos ? tag.size() : end) - v - 1);
        }
        return tag.substr(v, tag.find_first_of(" \t\r\n>", v) - v);
    }
    return {};
}

} // namespace

SecurityPolicy::SecurityPolicy(const ServerSettings& s) {
    for (const CustomFile& f : s.CustomFiles) {
        std::string address = PageRenderer::normalise(f.file);
        addHost(PageRenderer::isStyleSheet(address) ? styleHosts_ : scriptHosts_, address);
    }
    for (const std::string* t : {&s.ServerMessages.ExceptionTemplate, &s.ServerMessages.InvalidSessionTemplate,
                                 &s.ServerMessages.TerminateTemplate}) {
        std::string lowered = text::lower(*t);
        for (std::size_t at = lowered.find('<'); at != std::string::npos; at = lowered.find('<', at + 1)) {
            std::string_view tag = std::string_view(*t).substr(at, lowered.find('>', at) - at);
            if (lowered.compare(at, 8, "<script ") == 0) addHost(scriptHosts_, attribute(tag, "src"));
            else if (lowered.compare(at, 6, "<link ") == 0) addHost(styleHosts_, attribute(tag, "href"));
        }
        // Pictures of the page's style: url(...) in a style attribute or sheet.
        for (std::size_t at = lowered.find("url("); at != std::string::npos; at = lowered.find("url(", at + 1)) {
            std::size_t end = lowered.find(')', at);
            if (end == std::string::npos) break;
            std::string_view inner = text::trim(std::string_view(*t).substr(at + 4, end - at - 4));
            if (inner.size() >= 2 && (inner.front() == '\'' || inner.front() == '"') && inner.back() == inner.front())
                inner = inner.substr(1, inner.size() - 2);
            addHost(imageHosts_, inner);
        }
    }
    // Made fit for a header line here, once: an answer writes the policies as they are.
    messagePage_ = header::cleaned(compose({}, false));
    // The page's policy is composed once, around a stand-in for its nonce that no host can hold
    // (originOf() refuses control characters); each page puts its own nonce in the gaps.
    constexpr std::string_view mark = "\n";
    const std::string whole = compose(mark, true);
    for (std::size_t from = 0;;) {
        std::size_t at = whole.find(mark, from);
        pageAroundNonce_.push_back(
            header::cleaned(std::string_view(whole).substr(from, at == std::string::npos ? at : at - from)));
        if (at == std::string::npos) break;
        from = at + mark.size();
    }
}

std::string SecurityPolicy::compose(std::string_view nonce, bool runsAnswers) const {
    auto list = [](std::string& out, const std::vector<std::string>& hosts) {
        for (const std::string& h : hosts) out += ' ' + h;
    };
    std::string nonceSource = nonce.empty() ? std::string() : " 'nonce-" + std::string(nonce) + "'";
    std::string p = "default-src 'self'; script-src 'self'" + nonceSource;
    // The runtime runs the script of each answer as a function made from its text.
    if (runsAnswers) p += " 'unsafe-eval'";
    list(p, scriptHosts_);
    p += "; style-src 'self'" + nonceSource;
    list(p, styleHosts_);
    // The message templates style their elements in attributes; an attribute runs no script.
    p += "; style-src-attr 'unsafe-inline'; img-src 'self' data:";
    list(p, imageHosts_);
    // A style sheet from a public host brings its fonts from there.
    p += "; font-src 'self'";
    list(p, styleHosts_);
    p += "; object-src 'none'; base-uri 'self'; form-action 'self'; frame-ancestors 'self'";
    return p;
}

std::string SecurityPolicy::page(std::string_view nonce) const {
    std::size_t size = (pageAroundNonce_.size() - 1) * nonce.size();
    for (const std::string& part : pageAroundNonce_) size += part.size();
    std::string p;
    p.reserve(size);
    p += pageAroundNonce_.front();
    for (std::size_t i = 1; i < pageAroundNonce_.size(); ++i) {
        p += nonce;
        p += pageAroundNonce_[i];
    }
    return p;
}

std::string SecurityPolicy::newNonce() {
    unsigned char raw[16];
    idRandomBytes(raw, sizeof raw, "no random numbers for a page nonce");
    static constexpr char digits[] = "0123456789abcdef";
    char n[2 * sizeof raw];
    for (std::size_t i = 0; i < sizeof raw; ++i) {
        n[2 * i] = digits[raw[i] >> 4];
        n[2 * i + 1] = digits[raw[i] & 15];
    }
    return std::string(n, sizeof n);
}

std::string SecurityPolicy::originOf(std::string_view address) {
    std::string_view authority = address::authority(address);
    if (authority.empty()) return {};
    // Nothing that could end the directive or the source list stands in a host.
    for (char c : authority)
        if (static_cast<unsigned char>(c) <= 0x20 || c == ';' || c == ',' || c == '\'') return {};
    return text::lower(address.substr(0, authority.data() + authority.size() - address.data()));
}
