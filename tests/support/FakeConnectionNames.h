#pragma once
// The names the monitors know of the running connection, as a test sets them.

#include <set>
#include <string>

#include "monitoring/TConnectionsDefaultsChecker.h"

namespace kalmora::test {

class FakeConnectionNames : public IConnectionNameSource {
public:
    std::string ras, called, rasNumber, fritz, router, tapiNumber, tapiApp, vermittla;
    int calledAsked = 0;
    // The names of connection targets (NetworkManager's profiles as the hub names them).
    std::set<std::string> oneTargets;
    std::string RASConnectionName() override { return ras; }
    bool IsOneTarget(const std::string& name) override { return oneTargets.count(name) != 0; }
    std::string CalledNumber() override {
        ++calledAsked;
        return called;
    }
    std::string RASNumber() override { return rasNumber; }
    std::string FritzName() override { return fritz; }
    std::string RouterName() override { return router; }
    std::string TapiCallNumber() override { return tapiNumber; }
    std::string TapiCallApp() override { return tapiApp; }
    std::string VermittlaName() override { return vermittla; }
};

} // namespace kalmora::test
