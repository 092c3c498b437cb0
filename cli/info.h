// orbelle-bmp info.
#pragma once

#include <string>

namespace orbelle_cli {

// Prints the block of the BMP file at path on standard output (a blank line before it unless it is
// the first), or why it is refused on standard error; false when it is refused.
bool printInfo(const std::string &path, bool first);

} // namespace orbelle_cli
