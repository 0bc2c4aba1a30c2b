/*
 * Loads stored JSON settings over the defaults from the header and the constructor, using
 * nlohmann::json. A key that is absent leaves its default. Any json exception, whether from
 * parsing or from a value of the wrong type, becomes a std::runtime_error that carries the
 * library's message.
 */
#include "platform/ServerSettings.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

using nlohmann::json;

namespace {

// A stored text of several lines is a list of lines, each ended by CR LF.
std::string joinLines(const json& lines) {
    // A plain string is taken as it is. A list gets CR LF after each line: ["a","b"] gives
    // "a\r\nb\r\n". A line that is not a string throws, and load() reports that as malformed.
    if (lines.is_string()) return lines.get<std::string>();
    std::string r;
    for (const json& l : lines) r += l.get<std::string>() + "\r\n";
    return r;
}

// The framework's own message page, used when no template is stored.
const char* defaultTemplate =
    "<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\"><title>Message</title></head>\r\n"
    "<body><h3>[###message###]</h3><p><a href=\"[###url###]\">Restart</a></p></body></html>\r\n";

// Assigns only when the key exists; a value that cannot convert to T throws json::exception, for
// example "Port": "80".
template <class T> void take(const json& j, const char* key, T& into) {
    if (auto it = j.find(key); it != j.end()) into = it->get<T>();
}

} // namespace

// All three message pages start as the default template; load() replaces each one only when it is
// stored.
ServerSettings::ServerSettings() {
    ServerMessages.ExceptionTemplate = ServerMessages.InvalidSessionTemplate = ServerMessages.TerminateTemplate =
        defaultTemplate;
}

void ServerSettings::load(std::string_view storedJson) {
    try {
        json j = json::parse(storedJson);
        take(j, "Title", Title);
        take(j, "TempFolder", TempFolder);
        take(j, "Port", Port);
        take(j, "SuppressErrors", SuppressErrors);
        take(j, "Bindings", Bindings);
        take(j, "CustomCSS", CustomCSS);
        take(j, "OnBeforeInit", OnBeforeInit);
        if (auto it = j.find("CustomFiles"); it != j.end()) {
            // A stored list replaces the whole list. An entry may be a string, with no integrity
            // hash, or an object that must have "file" and may have "integrity".
            CustomFiles.clear();
            for (const json& f : *it) {
                if (f.is_string()) CustomFiles.push_back({f.get<std::string>(), {}});
                else CustomFiles.push_back({f.at("file").get<std::string>(), f.value("integrity", "")});
            }
        }
        if (auto it = j.find("ServerMessages"); it != j.end()) {
            auto& m = *it;
            if (m.contains("ExceptionTemplate")) ServerMessages.ExceptionTemplate = joinLines(m["ExceptionTemplate"]);
            if (m.contains("InvalidSessionTemplate"))
                ServerMessages.InvalidSessionTemplate = joinLines(m["InvalidSessionTemplate"]);
            if (m.contains("TerminateTemplate")) ServerMessages.TerminateTemplate = joinLines(m["TerminateTemplate"]);
        }
        if (auto it = j.find("SSL"); it != j.end()) {
            // The SSL options are read only from the nested SSLOptions object.
            if (auto o = it->find("SSLOptions"); o != it->end()) {
                take(*o, "RootCertFile", SSL.RootCertFile);
                take(*o, "CertFile", SSL.CertFile);
                take(*o, "KeyFile", SSL.KeyFile);
                take(*o, "Method", SSL.Method);
                take(*o, "SSLVersions", SSL.SSLVersions);
                take(*o, "Mode", SSL.Mode);
                take(*o, "VerifyMode", SSL.VerifyMode);
                take(*o, "VerifyDepth", SSL.VerifyDepth);
            }
        }
        if (auto it = j.find("ConnectionFailureRecovery"); it != j.end()) {
            take(*it, "ErrorMessage", ConnectionFailureRecovery.ErrorMessage);
            take(*it, "RetryMessage", ConnectionFailureRecovery.RetryMessage);
        }
    } catch (const json::exception& e) {
        throw std::runtime_error(std::string("malformed server module settings: ") + e.what());
    }
}
