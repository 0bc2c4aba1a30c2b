#pragma once
// The framework's reading of the command line.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace commandline {

// Every argument lower-cased; those that begin with "/" and hold "=" become name=value pairs
// (the name without its "/"). A later pair of the same name wins.
std::map<std::string, std::string> parse(const std::vector<std::string>& args);

// The value of "port" as a port number; 0 (no port) when it is missing, no whole number, or
// outside 1 to 65535.
std::uint16_t port(const std::map<std::string, std::string>& pairs);

} // namespace commandline
