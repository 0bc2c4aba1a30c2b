#pragma once
// The server module's settings: the framework's defaults, with the stored settings loaded over them.
#include "platform/Limits.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct CustomFile {
    std::string file;
    std::string integrity; // a Subresource Integrity hash for a public address; empty for local files
};

struct ServerSettings {
    std::string Title = "New Application";
    std::string TempFolder = "temp\\";
    std::string FilesFolder = "files\\";
    std::uint16_t Port = 8077;
    long SessionTimeoutMs = static_cast<long>(limits::sessionTimeout.count());
    std::vector<std::string> SuppressErrors;
    std::vector<std::string> Bindings;
    std::vector<CustomFile> CustomFiles;
    std::vector<std::string> CustomCSS;
    struct {
        std::string ExceptionTemplate, InvalidSessionTemplate, TerminateTemplate;
    } ServerMessages;
    struct {
        bool Enabled = false; // never stored: the listener speaks plain HTTP
        std::string RootCertFile, CertFile, KeyFile, Method = "sslvTLSv1_2", Mode = "sslmUnassigned";
        std::vector<std::string> SSLVersions{"sslvTLSv1_1", "sslvTLSv1_2"}, VerifyMode;
        int VerifyDepth = 0;
    } SSL;
    struct {
        std::string ErrorMessage = "Connection Error", RetryMessage = "Retrying...";
    } ConnectionFailureRecovery;
    std::string OnBeforeInit; // handler name

    ServerSettings();
    // Loads stored settings over these; throws std::runtime_error on malformed data.
    void load(std::string_view storedJson);
};
