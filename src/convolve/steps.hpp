#pragma once
// The steps a row pass takes along a row of outputs.

namespace convolver {

// The first outputs of the steps of `step_outputs` outputs that cover outputs
// 0 .. outputs - 1 (outputs >= step_outputs), in order, for a range-for:
// `for (const int x : Steps<32>{outputs})`. The last step may overlap the one
// before; it writes the same values. Plain inline code, so that it is
// compiled for whichever instruction set its caller targets; kept to plain
// ints, as the AVX2 passes otherwise lose their sums from the registers.
template <int step_outputs>
struct Steps {
  struct Iterator {
    int step;
    int last;  // the first output of the last step
    int operator*() const { return step < last ? step : last; }
    Iterator& operator++() {
      step += step_outputs;
      return *this;
    }
    // The last step may pass the end by up to a step.
    bool operator!=(const Iterator& end) const { return step < end.step; }
  };
  int outputs;
  Iterator begin() const { return {0, outputs - step_outputs}; }
  Iterator end() const { return {outputs, 0}; }
};

}  // namespace convolver
