// Whose bill the two monthly-bill windows make: the logged-on user's own; another user's or all
// users' only with right 3. A logged-on user missing from the user list gets no bill of all
// users: the windows refuse (the rights message) and choose no user.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

#include "reports/ui/TMonthCalcDlg.h"
#include "reports/ui/TMonthCalcHTMLDlg.h"
#include "ReportFolderFixture.h"

namespace kalmora::test {
namespace {

class BillUserChoiceTest : public ReportFolderTest {
protected:
    void prepare() override {
        ini.TAX = 19;
        services.launcher = &launcher;
    }
    void SetUp() override {
        ReportFolderTest::SetUp();
        if (HasFatalFailure()) return;
        for (const char* user : {"Anna", "Bernd"}) store(connection(user, "15.03.2005", 100, 90, 1.19));
        program.Right = [this](int right) {
            rightsAsked.push_back(right);
            return right != 3 || holdsRight3;
        };
        ctx.Years = {"2005"};
        ctx.ShownMonth = 3;
        ctx.ShownYear = "2005";
    }

public:
    // One of the two windows, as its test sees it.
    struct Window {
        std::unique_ptr<QDialog> dialog;
        QComboBox* users = nullptr;
        QTimer* showTimer = nullptr;
        QPushButton* calc = nullptr;
        std::function<bool()> billMade;
    };
    Window htmlBill() {
        auto w = std::make_unique<TMonthCalcHTMLDlg>(ctx, false);
        Window out{nullptr, w->UserNamesCB, w->ShowTimer, w->CalcBtn, {}};
        TMonthCalcHTMLDlg* raw = w.get();
        out.billMade = [raw] { return !raw->Document().empty(); };
        out.dialog = std::move(w);
        return out;
    }
    Window bitmapBill() {
        auto w = std::make_unique<TMonthCalcDlg>(ctx);
        Window out{nullptr, w->UserNamesCB, w->ShowTimer, w->CalcBtn, {}};
        TMonthCalcDlg* raw = w.get();
        out.billMade = [raw] { return raw->PageCount() > 0; };
        out.dialog = std::move(w);
        return out;
    }

protected:
    RecordingLauncher launcher;
    std::vector<int> rightsAsked;
    bool holdsRight3 = false;
};

TEST_F(BillUserChoiceTest, ALoggedOnUserMissingFromTheListGetsNoBillOfAllUsers) {
    struct Row {
        const char* what;
        Window (BillUserChoiceTest::*open)();
        const char* loggedOn;
        bool billMade;
        const char* userShown; // the user list's text
        bool refused;          // the rights message was shown (right 3 asked and refused)
    };
    const Row rows[] = {
        {"HTML bill, own user", &BillUserChoiceTest::htmlBill, "Anna", true, "Anna", false},
        {"HTML bill, user missing", &BillUserChoiceTest::htmlBill, "Carla", false, "", true},
        {"drawn bill, own user", &BillUserChoiceTest::bitmapBill, "Anna", true, "Anna", false},
        {"drawn bill, user missing", &BillUserChoiceTest::bitmapBill, "Carla", false, "", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        rightsAsked.clear();
        ctx.LoggedOnUser = row.loggedOn;
        Window w = (this->*row.open)();
        w.dialog->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w.showTimer->isActive(); }, 5000));
        QCoreApplication::processEvents();
        w.calc->click(); // "Berechnen" once more
        EXPECT_EQ(w.billMade(), row.billMade);
        EXPECT_EQ(w.users->currentText().toStdString(), row.userShown);
        const bool refused = std::count(rightsAsked.begin(), rightsAsked.end(), 3) > 0;
        EXPECT_EQ(refused, row.refused);
    }
}

} // namespace
} // namespace kalmora::test
