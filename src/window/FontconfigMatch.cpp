/*
 * Runs the substitutions on the caller's own pattern, which they modify, before matching it, and
 * hands out strings that still belong to the pattern queried.
 */
#include "window/FontconfigMatch.h"

namespace pavona {

FcPattern* bestMatch(FcPattern* pattern)
{
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    return FcFontMatch(nullptr, pattern, &result);
}

const char* patternText(FcPattern* pattern, const char* object)
{
    FcChar8* text = nullptr;
    if (FcPatternGetString(pattern, object, 0, &text) != FcResultMatch) return nullptr;
    return reinterpret_cast<const char*>(text);
}

}  // namespace pavona
