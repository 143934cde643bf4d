// The office export writes its file under a temporary name in the documents folder first; an end
// of the program in between leaves that temporary, which the next start removes once nobody has
// written it for a while. Nothing else in the documents folder is touched.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "reports/ui/OfficeExport.h"
#include "support/OldFiles.h"
#include "support/TempDirs.h"

using namespace kalmora;
namespace fs = std::filesystem;

namespace {

TEST(OfficeExportLeftovers, OnlyOldTemporariesOfTheExportGo) {
    test::TempDirs dirs;
    const fs::path documents = dirs.root / "Dokumente";
    fs::create_directories(documents);
    const std::string workbook = ExportFileName("Verbindungen", 2026, 3, 16, ".xlsx", 1);
    const std::string document = ExportFileName("Verbindungen", 2026, 3, 16, ".rtf", 2);
    struct Case {
        std::string name;
        bool old;
        bool removed;
    };
    const std::vector<Case> cases = {
        {OfficeExportTemporaryPrefix(workbook) + "Ab12Cd", true, true},
        {OfficeExportTemporaryPrefix(document) + "q1W2e3", true, true},
        {OfficeExportTemporaryPrefix(workbook) + "Zz99Yy", false, false},  // an export under way
        {workbook, true, false},                                          // an export's file
        {document, true, false},
        {".Bericht.docx.backup", true, false},                            // other programs' files
        {".config.yaml.old123", true, false},
        {".Verbindungen 2026-03-16.pdf.Ab12Cd", true, false},
        {".Verbindungen.xlsx.Ab12Cd", true, false},
        {OfficeExportTemporaryPrefix(workbook) + "Ab12C", true, false},    // not of mkstemp
    };
    for (const Case& c : cases) {
        std::ofstream(documents / c.name) << "partial";
        test::MakeOld(documents / c.name, c.old ? test::kOldEnough : std::chrono::seconds(30));
    }
    int expected = 0;
    for (const Case& c : cases) expected += c.removed;
    EXPECT_EQ(RemoveOfficeExportLeftovers(documents), expected);
    for (const Case& c : cases) EXPECT_EQ(fs::exists(documents / c.name), !c.removed) << c.name;
}

} // namespace
