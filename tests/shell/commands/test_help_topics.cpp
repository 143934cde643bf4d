// The help contexts the program opens and the shipped help page: every context named in the
// program's sources is one of the help topics, and the help holds each topic under its title.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "settings/HelpTopics.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSourceRoot = fs::path(KALMORA_SOURCE_RESOURCES).parent_path();
const fs::path kTopicsHeader = kSourceRoot / "settings" / "HelpTopics.h";

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The program's own sources (not the tests').
std::vector<fs::path> programSources() {
    std::vector<fs::path> files;
    for (const char* folder : {"components", "dialogs", "engine", "monitoring", "netservices", "platform", "reports",
                               "settings", "shell"})
        for (const auto& e : fs::recursive_directory_iterator(kSourceRoot / folder)) {
            const auto ext = e.path().extension();
            if (e.is_regular_file() && (ext == ".cpp" || ext == ".h")) files.push_back(e.path());
        }
    return files;
}

// The text of the element that carries `id`, its tags removed and its blanks collapsed; empty when
// there is none.
std::string elementText(const std::string& html, const std::string& id) {
    const std::string attribute = "id=\"" + id + "\"";
    const auto at = html.find(attribute);
    if (at == std::string::npos) return {};
    const auto open = html.rfind('<', at);
    const auto tagEnd = html.find_first_of(" >", open + 1);
    const std::string tag = html.substr(open + 1, tagEnd - open - 1);
    const auto start = html.find('>', at) + 1;
    const auto end = html.find("</" + tag + ">", start);
    std::string text = std::regex_replace(html.substr(start, end - start), std::regex("<[^>]*>"), "");
    text = std::regex_replace(text, std::regex("\\s+"), " ");
    return text;
}

} // namespace

// Each topic appears once in the help, and its element begins with the topic's title.
TEST(HelpTopics, TheShippedHelpHoldsEveryTopicUnderItsTitle) {
    const std::string html = readAll(kSourceRoot / "resources" / "help" / "index.html");
    ASSERT_FALSE(html.empty());
    std::set<std::uint32_t> seen;
    for (const auto& topic : kalmora::help::kTopics) {
        EXPECT_TRUE(seen.insert(topic.Context).second) << "context " << topic.Context << " twice in the table";
        const std::string id = "hc" + std::to_string(topic.Context);
        const std::string attribute = "id=\"" + id + "\"";
        const auto first = html.find(attribute);
        ASSERT_NE(first, std::string::npos) << "the help lacks topic " << topic.Context << " " << topic.Title;
        EXPECT_EQ(html.find(attribute, first + 1), std::string::npos) << "topic " << topic.Context << " twice";
        EXPECT_TRUE(elementText(html, id).starts_with(topic.Title))
            << topic.Context << ": \"" << elementText(html, id) << "\" is not titled \"" << topic.Title << "\"";
    }
}

// The program names help contexts only through the table's constants, uses every one of them, and
// writes no context as a bare number: so the table is the set of contexts the program opens.
TEST(HelpTopics, TheCodeOpensExactlyTheTopicsOfTheTable) {
    const std::string header = readAll(kTopicsHeader);
    std::map<std::string, std::uint32_t> declared;
    const std::regex constant("(k\\w+) = (\\d+)");
    for (std::sregex_iterator m(header.begin(), header.end(), constant), end; m != end; ++m)
        declared[(*m)[1]] = static_cast<std::uint32_t>(std::stoul((*m)[2]));
    std::set<std::uint32_t> listed;
    for (const auto& topic : kalmora::help::kTopics) listed.insert(topic.Context);
    for (const auto& [name, context] : declared) EXPECT_TRUE(listed.contains(context)) << name << " is not in kTopics";
    EXPECT_EQ(declared.size(), listed.size());

    // A help context in a help position written as a number, or a help constant of its own; each
    // pattern is only looked for in files that hold its key word.
    const std::pair<const char*, std::regex> bare[] = {
        {"helpContext", std::regex("\"helpContext\",\\s*[1-9]")},
        {"ShowHelpContext", std::regex("ShowHelpContext\\(\\s*[1-9]")},
        {"HelpCommand", std::regex("HelpCommand\\([^,()]*,\\s*[1-9]")},
        {"Help", std::regex("k\\w*Help\\w*\\s*=\\s*[1-9]")},
        {"Billing", std::regex("(AskBilling|PromptBilling)\\w*\\([^;]*\\b[1-9][0-9]{4,}\\b")},
    };
    std::set<std::string> used;
    const std::regex use("help::(k\\w+)");
    for (const fs::path& file : programSources()) {
        if (file == kTopicsHeader) continue;
        const std::string text = readAll(file);
        for (const auto& [word, r] : bare)
            if (text.find(word) != std::string::npos) {
                EXPECT_FALSE(std::regex_search(text, r)) << file << " names a help context by number";
            }
        if (text.find("help::") == std::string::npos) continue;
        for (std::sregex_iterator m(text.begin(), text.end(), use), end; m != end; ++m) used.insert((*m)[1]);
    }
    for (const std::string& name : used) EXPECT_TRUE(declared.contains(name)) << name;
    for (const auto& [name, context] : declared)
        EXPECT_TRUE(used.contains(name)) << "no window opens " << name << " (" << context << ")";
}
