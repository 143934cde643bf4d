#pragma once
// "ConnTempEx.dat", the connection templates the new-connection wizard offers, and the pure
// rules of the wizard's template list.
//
// The file is a sequence of templates up to its end, no header. A text is a 16-bit
// little-endian length and that many Windows-1252 bytes; the fields follow one another in the
// order of TConnectionTemplate without padding. Every length is checked against the file: a
// template cut short ends the reading, the complete ones before it are kept.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "monitoring/TConnectionsDefaultsChecker.h"

namespace kalmora {

inline constexpr const char* ConnTemplateFileName = "ConnTempEx.dat";

// `truncated`: set when the bytes end inside a template.
std::vector<TConnectionTemplate> ParseConnectionTemplates(std::string_view bytes, bool* truncated = nullptr);
std::string SerializeConnectionTemplates(const std::vector<TConnectionTemplate>& templates);

// Reads the file (read only; its attributes are left alone). False when it cannot be read.
bool ReadConnectionTemplateFile(const std::filesystem::path& file, std::vector<TConnectionTemplate>& out);

// The templates the wizard offers: tariff file among the compiled ones (without regard to
// case) and, when a provider is named, a known provider.
std::vector<TConnectionTemplate> UsableTemplates(const std::vector<TConnectionTemplate>& all,
                                                 const std::vector<std::string>& compiledFiles,
                                                 const std::function<bool(const std::string&)>& providerKnown);

// One of the template's "#"-separated numbers is the connection number or "0" and it.
bool TemplateMatchesNumber(const TConnectionTemplate& t, const std::string& number);

// The template list after one fill.
struct TemplateListState {
    std::vector<int> Shown;     // indexes into the templates, in list order (by caption)
    int Selected = -1;          // index into the templates, -1 none
    bool ShowAllCaption = true; // the button reads "Alle zeigen" (else "Passende zeigen")
    bool ButtonEnabled = true;
};
TemplateListState FillTemplateList(const std::vector<TConnectionTemplate>& templates, const std::string& number,
                                   const std::string& connectionName, bool showAll);

} // namespace kalmora
