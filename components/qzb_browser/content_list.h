// The content-information list of a selection, as the browser hands it on.
#pragma once

#include <string>
#include <vector>

// The list's XML (UTF-8): one content a file, of its own format kind and with
// its capture date when it has one. Empty when it cannot be made.
std::string ContentListFor(const std::vector<std::string>& files);
// The same list written to a new file in the private temporary folder; its
// path, or empty.
std::string WriteContentListFile(const std::vector<std::string>& files);
