#pragma once
// The first page of a session. Everything but the session id, the nonce, the caption and the queued script
// is the same for every session, so it is built once, at start.
#include "platform/web/WovenText.h"

#include <array>
#include <string>
#include <string_view>

class TUniGUIServerModule;
class TUniGUISession;
struct CustomFile;

class PageRenderer {
public:
    explicit PageRenderer(const TUniGUIServerModule& server);

    // The page of a session, its inline style sheet and start-up script marked with `nonce`: the
    // bytes of the session's own go to `own`, woven between the parts that every page shares.
    WovenText render(const TUniGUISession& session, std::string_view nonce, std::string& own) const;

    // A custom file entry as the page requests it: trimmed, "\" as "/", a leading "/" unless it
    // begins with one or names the http or https scheme.
    static std::string normalise(std::string_view entry);
    // Whether an entry is a style sheet: its extension begins with ".css", letter case ignored.
    static bool isStyleSheet(std::string_view address);
    // The head element for one custom file.
    static std::string element(const CustomFile& f);
    // Where the client files mirror a public address (http or https): /files/mirror/, the host in
    // lower case, the path; empty for any other address.
    static std::string mirrorAddress(std::string_view address);
    // The script that loads `copy` in place of the public file before it, when that did not load.
    static std::string fallback(std::string_view copy, std::string_view integrity);

private:
    // Before the title, after it (up to the style sheet's nonce), before the script's nonce, and
    // after it (up to the session id).
    std::array<std::string, WovenText::maxPieces> parts_;
};
