// Sizes of a benchmark run. Full sizes by default; BENCH_TINY=1 (what the
// scripts' --tiny option sets) shrinks every count and message so that the
// whole road of a benchmark runs in seconds: CI runs each script that way to
// keep the scripts working, and the figures it prints then mean nothing.
#pragma once

#include <QtGlobal>

inline bool BenchIsTiny()
{
    return qEnvironmentVariableIntValue("BENCH_TINY") == 1;
}

template <typename T>
T BenchSize(T full, T tiny)
{
    return BenchIsTiny() ? tiny : full;
}
