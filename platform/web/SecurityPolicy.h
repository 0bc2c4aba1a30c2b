#pragma once
// The Content-Security-Policy of the documents this server sends: what the page loads, from the
// stored settings, and nothing else. Built once at start; only a page's nonce varies.
#include <string>
#include <string_view>
#include <vector>

struct ServerSettings;

class SecurityPolicy {
public:
    explicit SecurityPolicy(const ServerSettings& s);

    // The policy of a first page whose inline start-up script and style sheet carry `nonce`.
    std::string page(std::string_view nonce) const;
    // The policy of a message page sent as a document of its own.
    const std::string& messagePage() const { return messagePage_; }

    // 128 unpredictable bits (idRandomBytes), as 32 hexadecimal digits (base64 characters,
    // as a nonce must be).
    static std::string newNonce();

    // The "scheme://authority" of an absolute http or https address, in lower case; empty for any
    // other address (those below this site are 'self').
    static std::string originOf(std::string_view address);

private:
    std::string compose(std::string_view nonce, bool runsAnswers) const;

    // A message page takes the document's place in the first page when an event ends the
    // session, so what the message templates load counts for both.
    std::vector<std::string> scriptHosts_, styleHosts_, imageHosts_;
    std::string messagePage_;
    std::vector<std::string> pageAroundNonce_; // the page's policy, cut where its nonce stands
};
