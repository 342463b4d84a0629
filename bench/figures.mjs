// How the benchmarks summarise repeated measurements.
export const median = xs => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]

export function stats(xs) {
  const s = [...xs].sort((a, b) => a - b)
  const at = p => s[Math.min(s.length - 1, Math.floor(p * s.length))]
  return { n: s.length, p50: at(0.5), p95: at(0.95), max: s[s.length - 1] }
}

export const ms = (v, digits = 2) => v.toFixed(digits) + ' ms'

// A median with every run's figure, for noisy machines.
export const spread = (xs, digits = 0) => `median ${ms(median(xs), digits)} (runs: ${xs.map(x => x.toFixed(digits)).join(', ')})`

// Figures the page gathers with a zero-delay timer chain: the longest gap
// between its steps is the longest stretch the main thread was held.
export function watchStalls() {
  let last = performance.now(), on = false
  const w = window.__stalls = {
    worst: 0,
    begin() { w.worst = 0; last = performance.now(); if (!on) { on = true; setTimeout(tick, 0) } },
    end() { on = false; return w.worst },
  }
  function tick() {
    const now = performance.now()
    w.worst = Math.max(w.worst, now - last)
    last = now
    if (on) setTimeout(tick, 0)
  }
}
