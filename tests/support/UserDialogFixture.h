#pragma once
// A data folder with the users "anna" and "bert" (bert with the password "Geheim") for the
// windows that log on or manage users; queued dialog answers must all have been used.

#include <gtest/gtest.h>

#include "dialogs/ModalRun.h"
#include "engine/test_fileio_fixture.h"
#include "support/QtApp.h"

namespace kalmora::test {

class UserDialogFolderTest : public FileIOTest {
protected:
    void SetUp() override {
        qtApp();
        FileIOTest::SetUp();
        writeUsers({"anna", "bert"});
        ASSERT_TRUE(io->UpdateUserRecord("bert", "Geheim", 0, DefaultRights()));
    }
    void TearDown() override {
        EXPECT_TRUE(ModalAnswers::clear()) << "a queued dialog answer was not used";
        FileIOTest::TearDown();
    }
};

} // namespace kalmora::test
