/*
 * Gives each tariff dialog test an engine with a loaded tariff and a context through which the
 * dialogs reach that engine, the messages object and a housekeeping switch. The switch's setter
 * also logs each value, so tests can check the order of stops and restarts.
 */
#pragma once
// The tariff windows over the least-cost-routing fixture tariff "PHONE.LCR" (title "LCR Test",
// zones Tagtarif, Nachttarif, Pauschal), loaded into an engine on 15 March 2005, 10:00.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "dialogs/ModalRun.h"
#include "dialogs/TariffDialogContext.h"
#include "engine/TCalcFileIO.h"
#include "engine/lcr_fixture.h"
#include "engine/test_fileio_fixture.h"
#include "support/QtApp.h"

namespace kalmora::test {

class TariffDialogTest : public FileIOTest {
protected:
    void SetUp() override {
        qtApp();
        FileIOTest::SetUp();
        io.reset();
        engine = std::make_unique<TCalcFileIO>(ini, services);
        LoadLcrTariff(*engine, ini, dirs.root / "program", data);
        ctx.Engine = engine.get();
        ctx.Messages = &messages;
        ctx.HousekeepingRunning = [this] { return housekeeping; };
        ctx.SetHousekeeping = [this](bool run) {
            housekeeping = run;
            housekeepingCalls.push_back(run);
        };
    }
    void TearDown() override {
        EXPECT_TRUE(ModalAnswers::clear()) << "an expected dialog was not shown";
        // The engine was built over the base fixture's ini and services, so it goes first;
        // ctx.Engine must not be used afterwards.
        engine.reset();
        FileIOTest::TearDown();
    }

    std::unique_ptr<TCalcFileIO> engine;
    TariffDialogContext ctx;
    bool housekeeping = true;
    std::vector<bool> housekeepingCalls;
};

} // namespace kalmora::test
