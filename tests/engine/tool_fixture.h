#pragma once
// Compiled tariff structures for the tariff tools' tests: each has a city zone (group 0), a
// by-call zone "Netz" billed per second (group 9, two access numbers, rounded to cents) and a
// by-call zone "Konto" that needs an account (groups 9 and 16), and the holiday 17.03.2005.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/TCalcFileIO.h"
#include "settings/TIniEntries.h"
#include "support/Fakes.h"
#include "support/TempDirs.h"

namespace kalmora::test {

inline std::string Source(const std::string& title, const std::string& www = "www.example.de") {
    return "[COMMON]\nFILENAME=" + title + "\nWWW=" + www +
           "\n[FEIERTAGE]\n1=17.03.2005\n[REGIONENINDEX]\n1=&City,CITY\n2=Netz,NETZ\n3=Konto,KONTO\n"
           "[RELATIONS]\nCITY=0\nNETZ=9\nKONTO=[9,16]\n[RoundTo]\nNETZ=1\n"
           "[AccessInfos_NETZ]\nPhoneNr=0190#0191\nUserName=gast\xFEzwei\nPassword=\nRegistration=0\n"
           "[AccessInfos_KONTO]\nPhoneNr=0192\nRegistration=1\n"
           "[CITYWERKTAG]\n1=1234567|0.06/0/0/00:00-23:59/60/0/0101-3112,Tag\n"
           "[CITYSASO]\n1=178|0.03/0/0/00:00-23:59/60/0/0101-3112,Wochenende\n"
           "[NETZWERKTAG]\n1=1234567|0.0123/1/1/00:00-23:59/60/0/0101-3112,Sekunde\n"
           "[NETZSASO]\n1=178|0.0123/1/1/00:00-23:59/60/0/0101-3112,Sekunde\n"
           "[KONTOWERKTAG]\n1=1234567|0.01/0/0/00:00-23:59/60/0/0101-3112,Tag\n"
           "[KONTOSASO]\n1=178|0.01/0/0/00:00-23:59/60/0/0101-3112,Tag\n";
}

class ToolFixture : public ::testing::Test {
protected:
    ToolFixture() : engine(ini, services()) {
        program = dirs.root / "program";
        data = dirs.data / "Kalmora";
        std::filesystem::create_directories(program);
        std::filesystem::create_directories(data);
        engine.SetTariffFolders(program, data);
        ini.ExtendedCfg.DontCheckRatesFiles = true;
    }
    CoreServices services() {
        CoreServices s;
        s.messages = &msgs;
        return s;
    }
    void TearDown() override { EXPECT_TRUE(msgs.done()); }
    void compile(const std::string& ext, const std::string& text) {
        std::ofstream(program / ("Rates." + ext), std::ios::binary) << text;
        ASSERT_TRUE(engine.RateReader().CompileRateFile("Rates." + ext));
    }

    test::TempDirs dirs;
    test::ScriptedMessages msgs;
    TIniEntries ini;
    TCalcFileIO engine;
    std::filesystem::path program, data;
};


} // namespace kalmora::test
