#pragma once
// The system's GUID generator.
#include <string>

// A new random GUID in registry form: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", 38 characters,
// hexadecimal digits in upper case. Throws std::runtime_error when the generator fails.
std::string CreateGUIDString();
