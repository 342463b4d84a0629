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

// Installs benchPhotos(count, quality) in the page: distinct 1600 by 1200 JPEG
// data URLs of noise, so decoding and re-encoding do real work.
export function installPhotos() {
  window.benchPhotos = (count, quality) => {
    const c = document.createElement('canvas')
    c.width = 1600
    c.height = 1200
    const g = c.getContext('2d')
    const urls = []
    for (let p = 0; p < count; p++) {
      const d = g.createImageData(1600, 1200)
      let s = p + 1
      for (let i = 0; i < d.data.length; i += 4) {
        s = (s * 1103515245 + 12345) >>> 0
        d.data[i] = s >>> 24
        d.data[i + 1] = (s >>> 16) & 255
        d.data[i + 2] = p * 12
        d.data[i + 3] = 255
      }
      g.putImageData(d, 0, 0)
      urls.push(c.toDataURL('image/jpeg', quality))
    }
    return urls
  }
}
