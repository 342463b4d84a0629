// Table editing on a 100 × 20 table in a note, in headless Chromium and in the
// real program (WebKitGTK), side by side: inserting and deleting a row and a
// column through the table bar's operations, one step of a column-border drag,
// and placing the table bar on a selection change. Each figure includes the
// layout the change causes (read back at once), and the save it asks for.
/* global tOp, tbPos, tbMove, tbDrag:writable, writeStore */
import { eachEngine } from './engines.mjs'
import { stats, ms } from './figures.mjs'

const ROUNDS = 15

function seedDb() {
  const row = '<tr>' + Array.from({ length: 20 }, (_, c) => `<td>cell ${c}</td>`).join('') + '</tr>'
  const html = '<p>Above</p><table class="tb"><tbody>' + row.repeat(100) + '</tbody></table><p><br></p>'
  const db = { lang: 'en', theme: 'light', tour: 1, cats: [{ id: 'c0', name: 'W' }], todos: [],
    notes: [{ id: 'n0', cat: 'c0', title: 'Table', html, ts: 1, cr: 1 }] }
  return writeStore('plumo', JSON.stringify(db))
}

// Runs in the page: times each operation, with the caret in row 50, column 10.
function measure(rounds) {
  const ed = document.getElementById('ed')
  const T = ed.querySelector('table')
  // Every round starts from a 100 × 20 table: the checks keep the figures honest.
  const check = what => {
    if (T.rows.length !== 100 || T.rows[50].cells.length !== 20) throw new Error(`after ${what} the table is ${T.rows.length} × ${T.rows[50].cells.length}`)
  }
  const at = (r, c) => {
    const rg = document.createRange()
    rg.setStart(T.rows[r].cells[c], 0)
    getSelection().removeAllRanges()
    getSelection().addRange(rg)
  }
  const time = f => { const t = performance.now(); f(); void ed.offsetHeight; return performance.now() - t }
  ed.focus()
  const out = { ra: [], rd: [], ca: [], cd: [], drag: [], tbPos: [] }
  for (let i = 0; i < rounds; i++) {
    for (const code of ['ra', 'rd', 'ca', 'cd']) {
      if (code === 'ca') check('a row added and deleted')
      at(50, 10)
      // The row or column deleted is the one just added, so the table stays 100 × 20.
      if (code === 'rd') at(51, 10)
      if (code === 'cd') at(50, 11)
      out[code].push(time(() => tOp(code)))
    }
    at(50, 10)
    if (tbDrag) throw new Error('a drag is under way')
    tbDrag = { T, row: T.rows[50], i: 10, col: true, id: 1, w: 60, h: 30, x: 0, y: 0 }
    out.drag.push(time(() => tbMove({ pointerId: 1, clientX: 10 + i, clientY: 0 })))
    tbDrag = null
    check('a column added and deleted')
    at(i + 20, 3)
    out.tbPos.push(time(() => tbPos()))
  }
  return out
}

await eachEngine(async engine => {
  const page = await engine.open({ seed: seedDb })
  await page.click('[data-n="n0"]')
  const out = await page.run(measure, ROUNDS)
  console.log(engine.label + ', 100 × 20 table:')
  for (const [k, label] of [['ra', 'row inserted'], ['rd', 'row deleted'], ['ca', 'column inserted'], ['cd', 'column deleted'],
    ['drag', 'one column-drag step'], ['tbPos', 'tbPos on a selection change']]) {
    const s = stats(out[k])
    console.log(`  ${label.padEnd(28)} p50 ${ms(s.p50)}  max ${ms(s.max)}`)
  }
  await page.close()
})
