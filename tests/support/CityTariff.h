#pragma once
// A tariff structure of the tests' own with a CityPlus zone: "City" with CityPlus bands (90-second
// units at 4 cents) beside 6 cents a minute, and "Fern" at 12 cents a minute. A test writes it as
// a source "Rates.tst" where the program compiles its tariffs from.

namespace kalmora::test {

inline constexpr const char* kCityTariff = R"([OPTIONS]
Activate10plus=NO

[COMMON]
FILENAME=Stadttest
VERSION=1.0
FILEDATE=01.01.2026

[REGIONENINDEX]
1=&City,CITY
2=&Fern,FERN

[ConnectPrice]
CITY=0
FERN=0

[CITYWERKTAG]
1=23456|0.06/0/0/00:00-23:59/60/0/0101-3112,Tag
2=23456|0.04/0/0/00:00-23:59/90/0/7777-7777,CityPlus
[CITYSASO]
1=178|0.06/0/0/00:00-23:59/60/0/0101-3112,Wochenende
2=178|0.04/0/0/00:00-23:59/90/0/7777-7777,CityPlus
[FERNWERKTAG]
1=23456|0.12/0/0/00:00-23:59/60/0/0101-3112,Tag
[FERNSASO]
1=178|0.12/0/0/00:00-23:59/60/0/0101-3112,Wochenende
)";
// The source's name; the zone whose calls the allowance pays.
inline constexpr const char* kCityTariffSource = "Rates.tst";
inline constexpr const char* kCityPlusZoneName = "City";

} // namespace kalmora::test
