// write_content_list OUT FILE...: the list the browser would write for FILE...
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "components/qzb_browser/content_list.h"

int main(int argc, char** argv) {
    if (argc < 3) return 64;
    const std::vector<std::string> files(argv + 2, argv + argc);
    const std::string xml = ContentListFor(files);
    if (xml.empty()) return 1;
    std::ofstream(argv[1], std::ios::binary) << xml;
    return 0;
}
