// Charts, in headless Chromium and in the real program (WebKitGTK): chartSvg of
// 1 000 categories × 2 series for each kind, and the dialog's preview redraw per
// keystroke in a grid of 100 rows (the model updated, the drawing made and laid out).
/* global chartSvg, openChart, chs, closeModal */
import { eachEngine } from './engines.mjs'
import { stats, ms, median } from './figures.mjs'

const KINDS = ['bar', 'line', 'barh', 'hist', 'candle', 'pie']

function rows(n, cols) {
  const out = [['', ...Array.from({ length: cols }, (_, j) => 'Series ' + (j + 1))]]
  for (let i = 0; i < n; i++) out.push(['Day ' + i, ...Array.from({ length: cols }, (_, j) => String(((i * 37 + j * 11) % 500) + j))])
  return out
}

await eachEngine(async engine => {
  console.log(engine.label + ':')
  const page = await engine.open({})
  const big = rows(1000, 2), candles = rows(1000, 4)
  for (const kind of KINDS) {
    const r = await page.run((kind, data) => {
      const times = []
      let len = 0
      // The first runs warm the engine up and are not counted.
      for (let i = 0; i < 18; i++) {
        const t0 = performance.now()
        len = chartSvg(kind, data, 'Title').length
        if (i >= 3) times.push(performance.now() - t0)
      }
      return { times, len }
    }, kind, kind === 'candle' ? candles : big)
    console.log(`  chartSvg ${kind.padEnd(6)} 1000 categories × ${kind === 'candle' ? '4 columns' : '2 series'} (${(r.len / 1024).toFixed(0)} KB): ${ms(median(r.times))} median of ${r.times.length}`)
  }
  const keys = await page.run(data => {
    openChart({ t: 'bar', title: '', rows: data })
    const input = document.querySelector('#md .cgrid input[data-r="50"][data-c="1"]')
    const times = []
    for (let i = 0; i < 45; i++) {
      input.value = String(100 + i)
      const t0 = performance.now()
      input.dispatchEvent(new Event('input', { bubbles: true }))
      void document.querySelector('#md .cprev').offsetHeight
      if (i >= 5) times.push(performance.now() - t0)
    }
    const ok = chs.rows[50][1] === '144'
    closeModal()
    return { times, ok }
  }, rows(100, 3))
  const s = stats(keys.times)
  console.log(`  preview redraw per keystroke, 100 rows × 3 series: p50 ${ms(s.p50)}, p95 ${ms(s.p95)}, max ${ms(s.max)}${keys.ok ? '' : ' (the grid did not take the input)'}`)
  await page.close()
})
