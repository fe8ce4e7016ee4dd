// The pool of lanes the inverse's segment walks run in: many segments at
// once, so that their cache misses overlap.
#ifndef BWTS_INVERSE_LANES_H
#define BWTS_INVERSE_LANES_H

namespace bwts {

// Runs segments through a pool of Lanes lanes, so that their cache misses
// overlap: the lanes start on samples first, first + 1, ... up to last in
// turn, passing those skip(s) refuses. start(lane, s) puts a lane on sample
// s; step(lane) follows one row and returns false once the segment has ended,
// and the lane then takes the next sample or leaves.
template <int Lanes, class I, class Lane, class Start, class Step, class Skip>
__attribute__((always_inline)) inline void run_lanes(I first, I last, Lane init, Start start, Step step,
                                                     Skip skip) {
  Lane lane[Lanes];
  for (Lane &l : lane) l = init;
  // Pointers rather than indices: stepping one spares scaling an index by the
  // lane size at every row.
  Lane *end = lane;  // lanes [lane, end) are active
  I next_sample = first;
  const auto more = [&] {
    while (next_sample < last && skip(next_sample)) ++next_sample;
    return next_sample < last;
  };
  while (end < lane + Lanes && more()) start(*end++, next_sample++);
  while (end > lane) {
    for (Lane *l = lane; l < end;) {
      if (step(*l)) {
        ++l;
      } else if (more()) {
        start(*l++, next_sample++);
      } else {
        *l = *--end;
      }
    }
  }
}

template <int Lanes, class I, class Lane, class Start, class Step>
__attribute__((always_inline)) inline void run_lanes(I first, I last, Lane init, Start start, Step step) {
  run_lanes<Lanes>(first, last, init, start, step, [](I) { return false; });
}

}  // namespace bwts

#endif
