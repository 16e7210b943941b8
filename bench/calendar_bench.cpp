// Speed of the Solar Hijri calendar conversions.
#include "calendar/SolarDate.h"

#include <benchmark/benchmark.h>

namespace {

// The supported range as day numbers: kDays = 2,958,465 + 466,698 + 1 = 3,425,164 days.
constexpr int64_t kFirstDay = -466698; // 1 Farvardin 1
constexpr int64_t kLastDay = 2958465; // 31 December 9999
constexpr int64_t kDays = kLastDay - kFirstDay + 1;

/// Day numbers spread over the whole range, visited in a scattered order.
int64_t scatteredDay(int64_t i)
{
    // Steps 7919 days per index and wraps within the range: index 0 is the first day and index 1
    // is 7919 days later.
    return kFirstDay + (i * 7919) % kDays;
}

void BM_EncodeDayNumber(benchmark::State& state)
{
    int64_t i = 0;
    for (auto _ : state) {
        // Years 1..9378, months 1..12 and days 1..29, so every triple is a real date; index 1
        // gives 7920/02/02.
        const int32_t year = 1 + int32_t(i * 7919 % 9378);
        benchmark::DoNotOptimize(dayNumberOf(year, 1 + int32_t(i % 12), 1 + int32_t(i % 29)));
        ++i;
    }
}
BENCHMARK(BM_EncodeDayNumber);

void BM_DecodeDayNumber(benchmark::State& state)
{
    int64_t i = 0;
    int32_t year = 0, month = 0, day = 0;
    for (auto _ : state) {
        solarDateOf(double(scatteredDay(i++)), year, month, day);
        benchmark::DoNotOptimize(day);
    }
}
BENCHMARK(BM_DecodeDayNumber);

void BM_EncodeRecordWithTexts(benchmark::State& state)
{
    int64_t i = 0;
    // Reused across iterations; each one overwrites its year, month and day before completeDate.
    SolarDate date;
    for (auto _ : state) {
        solarDateOf(double(scatteredDay(i++)), date.year, date.month, date.day);
        benchmark::DoNotOptimize(completeDate(date));
    }
}
BENCHMARK(BM_EncodeRecordWithTexts);

/// Decode and encode every day of the supported range once per iteration.
void BM_RoundTripWholeRange(benchmark::State& state)
{
    for (auto _ : state) {
        int64_t mismatches = 0;
        int32_t year = 0, month = 0, day = 0;
        for (int64_t code = kFirstDay; code <= kLastDay; ++code) {
            solarDateOf(double(code), year, month, day);
            // Counts days whose round trip fails; DoNotOptimize keeps the count live so the loop
            // is not dropped.
            mismatches += int64_t(dayNumberOf(year, month, day)) != code;
        }
        benchmark::DoNotOptimize(mismatches);
    }
    // Reports days per second, as every iteration converts all 3,425,164 days.
    state.SetItemsProcessed(state.iterations() * kDays);
}
BENCHMARK(BM_RoundTripWholeRange)->Unit(benchmark::kMillisecond);

void BM_TodaysDateText(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(todaysDateText());
}
BENCHMARK(BM_TodaysDateText);

} // namespace

BENCHMARK_MAIN();
