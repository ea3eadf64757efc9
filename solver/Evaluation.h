// The hand-built value of a board for the search: the sum over its four
// rows and four columns of a line value made once into a table. A line is
// worth more for empty cells and for equal neighbours it can merge (more
// for larger ones), and less for breaking a monotone order (weighted by a
// power of the exponents, so a large tile out of order costs much) and for
// steps between neighbours (smoothness) and for large tiles not yet merged
// away (clutter). A lost board is worth 0, below
// every board still in play.
#pragma once

#include "solver/Bitboard.h"

namespace solver {

struct EvaluationWeights {
    float base = 1000000.f;
    float empty = 250.f;
    float merges = 200.f;  // per exponent of the pair
    float monotonicity = 30.f;
    float monotonicityPower = 3.f;
    float smoothness = 50.f;
    float clutter = 5.f;  // per power of each tile's exponent
    float clutterPower = 3.5f;
};

class Evaluation {
public:
    explicit Evaluation(const EvaluationWeights& w = EvaluationWeights());
    float operator()(Bits b) const;
    float line(std::uint16_t l) const { return lines_[l]; }

private:
    float lines_[65536];
};

// Made once, shared read-only by every search.
const Evaluation& defaultEvaluation();

}  // namespace solver
