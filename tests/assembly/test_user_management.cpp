// "Benutzerverwaltung" in the program as main() builds it: after a user is deleted, "Ja" to
// "Jetzt ausführen?" runs the data rebuild, or, while a connection is recorded (the rebuild is
// locked then), says that it cannot run now and when it can.
#include <gtest/gtest.h>

#include <QListWidget>

#include <ostream>

#include "ProgramInProcess.h"

namespace kalmora::test {
namespace {

struct Moment {
    const char* name;
    bool recording; // a manual recording runs while the user is deleted
};
void PrintTo(const Moment& m, std::ostream* os) { *os << m.name; }

class UserDeletion : public ProgramInProcess, public ::testing::WithParamInterface<Moment> {};

TEST_P(UserDeletion, TheAskedForRebuildRunsOrIsToldWhenItCan) {
    const Moment& m = GetParam();
    start();
    storeDefaults(kManualRecordingName);
    ASSERT_TRUE(shell->Engine().AddUser(2026, "Bert", "", 0, TUserRights{}));
    if (m.recording) {
        ASSERT_TRUE(shell->Main().Actions().trigger("RealTimeBtn"));
        ASSERT_TRUE(metering());
    }
    messages.expect("Möchten Sie den Nutzer \"Bert\" wirklich löschen?", mrYes);
    messages.expect("Jetzt ausführen?", mrYes);
    if (m.recording)
        messages.expect("kann nicht neu aufgebaut werden, solange eine Verbindung aufgezeichnet wird. Starten Sie den "
                        "Neuaufbau nach dem Ende der Verbindung");
    bool rebuildOpened = false;
    ModalAnswers::push([&](QDialog& d) {
        EXPECT_EQ(d.objectName(), "UserManagementDlg");
        auto* users = d.findChild<QListWidget*>("LV");
        const auto bert = users->findItems("Bert", Qt::MatchExactly);
        if (bert.isEmpty()) {
            ADD_FAILURE() << "Bert is not listed";
            return int(QDialog::Rejected);
        }
        users->setCurrentItem(bert.front());
        // The rebuild's first window: its request, cancelled here.
        if (!m.recording)
            ModalAnswers::push([&](QDialog& request) {
                EXPECT_EQ(request.objectName(), "TRebuildDataRequestDlg");
                rebuildOpened = true;
                request.reject();
                return request.result();
            });
        d.findChild<QPushButton*>("DelBtn")->click();
        d.reject();
        return d.result();
    });
    ASSERT_TRUE(shell->Main().Actions().trigger("Benutzerverwaltung1"));
    EXPECT_TRUE(ModalAnswers::empty());
    EXPECT_TRUE(messages.done());
    EXPECT_EQ(rebuildOpened, !m.recording);
    EXPECT_FALSE(shell->Engine().UserExists("Bert"));
    if (m.recording) {
        ASSERT_TRUE(shell->Main().Actions().trigger("RealTimeBtn"));
    }
}

INSTANTIATE_TEST_SUITE_P(Moments, UserDeletion,
                         ::testing::Values(Moment{"Idle", false}, Moment{"DuringARecording", true}),
                         [](const ::testing::TestParamInfo<Moment>& info) { return std::string(info.param.name); });

} // namespace
} // namespace kalmora::test
