// Refuses the generator every kernel above a limit through its system record, for as long as
// the object lives: the slower paths run on processors that have the faster ones.
#pragma once
#include "ChaoticGenerator.h"

class KernelLimit {
public:
    explicit KernelLimit(ChaoticKernel limit)
    {
        Limit() = limit;
        g_chaoticSystem.kernelSupported = SupportedUpToTheLimit;
    }
    ~KernelLimit() { g_chaoticSystem.kernelSupported = ChaoticKernelSupported; }
    KernelLimit(const KernelLimit&) = delete;
    KernelLimit& operator=(const KernelLimit&) = delete;

private:
    static ChaoticKernel& Limit()
    {
        static ChaoticKernel limit = ChaoticKernel::Avx2;
        return limit;
    }
    static bool SupportedUpToTheLimit(ChaoticKernel kernel)
    {
        return kernel <= Limit() && ChaoticKernelSupported(kernel);
    }
};
