#include "platform/web/PageRenderer.h"

#include "platform/Form.h"
#include "platform/Limits.h"
#include "platform/ServerModule.h"
#include "platform/Session.h"
#include "platform/Text.h"
#include "platform/web/RuntimeFiles.h"

#include <filesystem>
#include <nlohmann/json.hpp>

namespace {

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && text::equalsIgnoreCase(s.substr(0, prefix.size()), prefix);
}

// JSON placed inside a script element: "<" only ever stands inside its strings, where \u003c
// means the same and can begin neither "</script>" nor "<!--".
void appendInlineJson(std::string& out, std::string_view json) {
    for (char c : json) {
        if (c == '<') out += "\\u003c";
        else out += c;
    }
}

// A text as an inline JSON string: a Script string value is a valid JSON string body; the rare
// text holding "<" is written once more with it escaped.
void appendJsonString(std::string& out, std::string_view s) {
    out += '"';
    size_t from = out.size();
    text::appendScriptString(out, s);
    if (out.find('<', from) != std::string::npos) {
        std::string escaped = out.substr(from);
        out.resize(from);
        appendInlineJson(out, escaped);
    }
    out += '"';
}

// What the server refuses of an event, so that the runtime never sends it (see WIRE.md).
std::string limitsJson(const FormModel* model) {
    nlohmann::json fields = nlohmann::json::object();
    if (model)
        for (const ControlDescription& c : model->description().controls)
            if (c.textLimit) fields[c.name] = c.textLimit;
    return nlohmann::json{{"body", limits::bodyLimit},
                          {"texts", limits::sessionTextLimit},
                          {"params", limits::eventParamsLimit},
                          {"fields", std::move(fields)}}
        .dump();
}

} // namespace

std::string PageRenderer::normalise(std::string_view entry) {
    // Built behind a leading "/" that is dropped again for an address that has one or is absolute.
    std::string_view t = text::trim(entry);
    std::string s;
    s.reserve(t.size() + 1);
    s += '/';
    for (char c : t) s += c == '\\' ? '/' : c;
    std::string_view given = std::string_view(s).substr(1);
    if (given.starts_with('/') || startsWithNoCase(given, "http://") || startsWithNoCase(given, "https://"))
        s.erase(0, 1);
    return s;
}

bool PageRenderer::isStyleSheet(std::string_view address) {
    std::string_view path = address.substr(0, address.find_first_of("?#"));
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return false;
    return startsWithNoCase(path.substr(dot), ".css");
}

std::string PageRenderer::element(const CustomFile& f) {
    std::string url = normalise(f.file);
    std::string checked;
    if (!f.integrity.empty()) checked = " integrity=\"" + text::htmlText(f.integrity) + "\" crossorigin=\"anonymous\"";
    if (isStyleSheet(url))
        return "<link rel=\"stylesheet\" type=\"text/css\" href=\"" + text::htmlText(url) + "\"" + checked + ">\n";
    return "<script src=\"" + text::htmlText(url) + "\"" + checked + "></script>\n";
}

std::string PageRenderer::mirrorAddress(std::string_view address) {
    size_t scheme = startsWithNoCase(address, "https://") ? 8 : startsWithNoCase(address, "http://") ? 7 : 0;
    if (!scheme) return {};
    std::string_view rest = address.substr(scheme, address.find_first_of("?#") - scheme);
    size_t slash = rest.find('/');
    std::string_view host = rest.substr(0, slash), path = slash == std::string_view::npos ? "" : rest.substr(slash);
    if (host.empty() || path.size() < 2) return {};
    std::string s = "/files/mirror/";
    for (char c : host) s += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    s += path;
    return s;
}

std::string PageRenderer::fallback(std::string_view copy, std::string_view integrity) {
    return "<script src=\"" + RuntimeFiles::get().address("fallback.js") + "\" data-copy=\"" + text::htmlText(copy) +
           "\" data-integrity=\"" + text::htmlText(integrity) + "\"></script>\n";
}

PageRenderer::PageRenderer(const TUniGUIServerModule& server) {
    const ServerSettings& s = server.settings();
    std::string& beforeTitle_ = parts_[0];
    std::string& afterTitle_ = parts_[1];
    std::string& beforeScript_ = parts_[2];
    std::string& afterNonce_ = parts_[3];
    beforeTitle_ = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>";

    afterTitle_ = "</title>\n";
    // The runtime's files by their versioned addresses (versions are hexadecimal: nothing to escape).
    const RuntimeFiles& runtime = RuntimeFiles::get();
    afterTitle_ += "<link rel=\"stylesheet\" type=\"text/css\" href=\"" + runtime.address("runtime.css") + "\">\n";
    afterTitle_ += "<script src=\"" + runtime.address("runtime.js") + "\"></script>\n";
    afterTitle_ += "<link rel=\"icon\" type=\"image/svg+xml\" href=\"" + runtime.address("favicon.svg") + "\">\n";
    // A public file checked by its integrity hash falls back to the same file mirrored below the
    // client files, when the mirror holds it.
    const std::filesystem::path files = server.folder(s.FilesFolder);
    for (const CustomFile& f : s.CustomFiles) {
        afterTitle_ += element(f);
        std::string copy = f.integrity.empty() ? std::string() : mirrorAddress(normalise(f.file));
        std::error_code ec;
        if (!copy.empty() &&
            std::filesystem::is_regular_file(files / copy.substr(std::string_view("/files/").size()), ec))
            afterTitle_ += fallback(copy, f.integrity);
    }
    std::string css;
    for (size_t i = 0; i < s.CustomCSS.size(); ++i) {
        if (i) css += '\n';
        css += s.CustomCSS[i];
    }
    // The page's policy lets in the inline style sheet and start-up script by the page's nonce.
    afterTitle_ += "<style type=\"text/css\" nonce=\"";
    beforeScript_ = "\">" + std::string(text::trim(css)) + "</style>\n";
    beforeScript_ += "</head>\n<body>\n<script nonce=\"";
    afterNonce_ = "\">uni.start({\"form\":";
    if (const FormModel* m = server.mainFormModel()) appendInlineJson(afterNonce_, m->description().clientJson);
    else afterNonce_ += "null";
    afterNonce_ += ",\"messages\":{\"connectionError\":";
    appendJsonString(afterNonce_, s.ConnectionFailureRecovery.ErrorMessage);
    afterNonce_ += ",\"retrying\":";
    appendJsonString(afterNonce_, s.ConnectionFailureRecovery.RetryMessage);
    afterNonce_ += "},\"limits\":";
    appendInlineJson(afterNonce_, limitsJson(server.mainFormModel()));
    afterNonce_ += ",\"session\":\"";
}

WovenText PageRenderer::render(const TUniGUISession& session, std::string_view nonce, std::string& own) const {
    std::string_view caption = session.MainForm()->Caption();
    std::string_view script = session.queuedScript();
    WovenText page;
    page.shared = parts_.data();
    page.pieces = parts_.size();
    own.clear();
    own.reserve(nonce.size() * 2 + caption.size() * 8 + script.size() * 2 + 128);
    own += text::htmlText(text::trim(caption));
    page.ends[0] = static_cast<std::uint32_t>(own.size());
    own += nonce; // made by this server: hexadecimal digits, nothing to escape
    page.ends[1] = static_cast<std::uint32_t>(own.size());
    own += nonce;
    page.ends[2] = static_cast<std::uint32_t>(own.size());
    own += session.id(); // issued by this server: base64url, nothing to escape
    own += "\",\"state\":{\"caption\":";
    appendJsonString(own, caption);
    own += "},\"script\":";
    appendJsonString(own, script);
    own += "});</script>\n</body></html>\n";
    return page;
}
