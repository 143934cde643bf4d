#pragma once
// A provider tariff file of one provider charged by the minute ("Minutennetz"), for a data folder
// (the provider tariffs there are read before the program folder's).

namespace kalmora::test {

inline constexpr const char* kMinuteProviderTariffs = R"([PROVIDER]
P1=Minutennetz,MINUTE

[MINUTE]
OPTIONS=NO
[MINUTEWERKTAG]
1=00:00-23:59/60/0.0150
[MINUTESASO]
1=00:00-23:59/60/0.0150
)";

} // namespace kalmora::test
