// The translation catalogue behind translateText (host/ui.h). Without a
// catalogue every text is its own translation.
//
// Thread safety: safe from any thread.
#pragma once

#include <map>
#include <string>

namespace runtime {

// Replaces the catalogue: original text -> translated text.
void loadTranslationCatalogue(std::map<std::wstring, std::wstring> catalogue);
void clearTranslationCatalogue();

}  // namespace runtime
