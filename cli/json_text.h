// JSON text for the command-line front end's machine-readable output.
#pragma once

#include <string>
#include <string_view>

// A JSON string literal (quotes included) of UTF-8 bytes. Bytes that are not
// UTF-8 become \udcXX, the same mapping the exporter uses for such names.
std::string JsonQuote(std::string_view utf8);
