#include "solver/Evaluation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace solver {

Evaluation::Evaluation(const EvaluationWeights& w) {
    for (std::uint32_t i = 0; i < 65536; ++i) {
        int v[4];
        for (int k = 0; k < 4; ++k) v[k] = (i >> (4 * k)) & 0xf;
        float value = w.base / 8.f;
        int previous = 0;
        for (int k = 0; k < 4; ++k) {
            if (v[k] == 0) {
                value += w.empty;
                continue;
            }
            value -= w.clutter * std::pow(static_cast<float>(v[k]), w.clutterPower);
            if (previous != 0) {
                if (previous == v[k]) value += w.merges * static_cast<float>(v[k]);
                value -= w.smoothness * static_cast<float>(std::abs(previous - v[k]));
            }
            previous = v[k];
        }
        float towardsStart = 0.f, towardsEnd = 0.f;
        for (int k = 0; k + 1 < 4; ++k) {
            float a = std::pow(static_cast<float>(v[k]), w.monotonicityPower);
            float b = std::pow(static_cast<float>(v[k + 1]), w.monotonicityPower);
            if (a > b)
                towardsEnd += a - b;
            else
                towardsStart += b - a;
        }
        value -= w.monotonicity * std::min(towardsStart, towardsEnd);
        lines_[i] = value;
    }
}

float Evaluation::operator()(Bits b) const {
    Bits t = transpose(b);
    float sum = 0.f;
    for (int r = 0; r < 4; ++r) {
        sum += lines_[static_cast<std::uint16_t>(b >> (16 * r))];
        sum += lines_[static_cast<std::uint16_t>(t >> (16 * r))];
    }
    return std::max(sum, 1.f);
}

const Evaluation& defaultEvaluation() {
    static const Evaluation e;
    return e;
}

}  // namespace solver
