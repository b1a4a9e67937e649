#pragma once

#include <fontconfig/fontconfig.h>

namespace pavona {

// fontconfig's best match for `pattern` as Qt's font database asks for one: the configuration's
// substitutions and the defaults first. Null where nothing matches; the caller destroys it.
FcPattern* bestMatch(FcPattern* pattern);

// The first string of `object` in `pattern`, as fontconfig keeps it (UTF-8; a file name in the
// file system's bytes). Null where there is none; valid as long as the pattern is.
const char* patternText(FcPattern* pattern, const char* object);

}  // namespace pavona
