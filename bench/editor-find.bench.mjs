// Find in a note and language detection on a 4 MB note, in both engines:
// a search with about 1 000 matches, a capped one-letter search, the cost of
// an input in the note while the find bar shows, and `detect` of the note's end.
import { eachEngine } from './engines.mjs'
import { spread } from './figures.mjs'

/* global writeStore */

const MB = 1024 * 1024

// Runs in the page: one note of about `size` characters of prose in paragraphs, with `hits` "needle"s.
function seedNote(size, hits) {
  const WORDS = 'the quick brown fox jumps over a lazy dog while plumo keeps every note close at hand'.split(' ')
  const paras = []
  let have = 0
  for (let i = 0; have < size; i++) {
    const p = '<p>' + Array.from({ length: 60 }, (_, k) => WORDS[(i * 7 + k) % WORDS.length]).join(' ') + '</p>'
    paras.push(p)
    have += p.length
  }
  const every = Math.floor(paras.length / hits)
  for (let i = 0; i < hits; i++) paras[i * every] = paras[i * every].replace('<p>', '<p>needle ')
  const db = { lang: 'en', theme: 'light', tour: 1, cats: [{ id: 'c0', name: 'Work' }], todos: [],
    notes: [{ id: 'big', cat: 'c0', title: 'Big', html: paras.join(''), ts: 1, cr: 1 }] }
  const text = JSON.stringify(db)
  return writeStore('plumo', text).then(() => text.length)
}

const ROUNDS = 5

await eachEngine(async engine => {
  const page = await engine.open({ seed: seedNote, args: [4 * MB, 1000] })
  await page.click('[data-n="big"]')
  const r = await page.run(rounds => {
    /* global findRanges, findToggle, detect, tailText, $ed */
    const time = f => { const t0 = performance.now(); const v = f(); return [performance.now() - t0, v] }
    const out = { needle: [], letter: [], input: [], detect: [] }
    let count = 0, capped = 0
    for (let i = 0; i < rounds; i++) {
      const [a, rs] = time(() => findRanges($ed, 'needle', 'nf'))
      out.needle.push(a)
      count = rs.length
      const [b, one] = time(() => findRanges($ed, 'e', 'nf'))
      out.letter.push(b)
      capped = one.length
      out.detect.push(time(() => detect(tailText($ed)))[0])
    }
    findToggle()
    document.getElementById('fi').value = 'needle'
    for (let i = 0; i < rounds * 4; i++) {
      out.input.push(time(() => $ed.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText', data: 'x' })))[0])
    }
    return { ...out, count, capped }
  }, ROUNDS)
  console.log(`  find "needle" in a 4 MB note (${r.count} matches): ${spread(r.needle, 1)}`)
  console.log(`  find "e", capped at ${r.capped}: ${spread(r.letter, 1)}`)
  console.log(`  an input in the note with the find bar shown (the search waits for a pause): ${spread(r.input, 1)}`)
  console.log(`  detect on the end of the 4 MB note: ${spread(r.detect, 1)}`)
  await page.close()
})
