// The note's spell-check language: detection, the manual choice and the host's spelling languages.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
/* global detect, tailText, SW, readStore */
import { setup } from './harness.mjs'

const NOTE = { id: 'n1', cat: 'c0', title: 'Plans', html: '', ts: 1000, cr: 1000 }
const db = (notes = [NOTE], lang = 'en') => ({ lang, theme: 'light', tour: 1, cats: [{ id: 'c0', name: 'Work' }], notes, todos: [] })
// Debian's hunspell dictionaries, one per language of the word lists.
const DICTS = { en: 'en_US', fr: 'fr_FR', es: 'es_ES', de: 'de_DE', pt: 'pt_PT', it: 'it_IT' }

let h
before(async () => { h = await setup() })
after(() => h.close())

describe('language detection', () => {
  let page
  before(async () => { page = await h.open({ storage: { plumo: db() } }) })

  it('has word lists every hunspell dictionary of its language accepts', async () => {
    const lists = await page.evaluate(() => Object.fromEntries(Object.entries(SW).map(([k, v]) => [k, [...v]])))
    assert.deepEqual(Object.fromEntries(Object.entries(lists).map(([k, v]) => [k, v.length])),
      { en: 45, fr: 41, es: 35, de: 29, pt: 32, it: 29 })
    for (const [code, words] of Object.entries(lists)) {
      const rejected = execFileSync('hunspell', ['-d', '/usr/share/hunspell/' + DICTS[code], '-l'],
        { input: words.join('\n'), encoding: 'utf8', env: { ...process.env, LANG: 'C.UTF-8' } }).trim()
      assert.equal(rejected, '', code)
    }
  })

  const filler = n => Array.from({ length: n }, (_, i) => 'zq' + i).join(' ')
  const CASES = [
    ['English', 'The cat sat on the mat and looked at the dog with a smile', 'en'],
    ['French', 'Le chat est sur la table et il regarde le chien avec plaisir', 'fr'],
    ['Spanish', 'El perro está en la casa y no quiere salir con los niños', 'es'],
    ['German', 'Der Hund ist nicht mit dem Mann auf die Straße gegangen', 'de'],
    ['Portuguese', 'O cão não está em casa com os meninos e a mãe também', 'pt'],
    ['Italian', 'Il cane è nella casa con il bambino e la madre anche', 'it'],
    ['twenty English words, "the" four times and "and" twice', 'the the the the and and ' + filler(14), 'en'],
    ['five words', 'the and of to in', null],
    ['only two list words', 'the and ' + filler(10), null],
    ['a French and Spanish tie going to French', 'dans pour avec las pero sin ' + filler(4), 'fr'],
    ['capitals', 'LE CHAT EST SUR LA TABLE ET IL DORT', 'fr'],
    ['÷ between words, which is no letter', 'the÷and÷of÷to÷in÷is', 'en'],
    ['only the last 150 words counting', 'le la les de des du et est '.repeat(30) + filler(150), null],
    ['a long French start and an English end', 'le la les de des du et est '.repeat(30) + 'the and of '.repeat(50), 'en'],
    ['empty text', '', null],
  ]
  for (const [name, text, code] of CASES) {
    it(`detects ${name}`, async () => {
      assert.equal(await page.evaluate(s => detect(s), text), code)
    })
  }

  it('reads the end of a note block by block, never joining two blocks into one word', async () => {
    const r = await page.evaluate(() => {
      const box = document.createElement('div')
      box.innerHTML = '<p>le chat</p><p>the</p><p>and<b>of</b></p><svg><text>xx</text></svg>'
      return tailText(box)
    })
    assert.equal(r, 'le chat\nthe\nandof')
  })
})

async function openNote(html, opts = {}) {
  const page = await h.open({ storage: { plumo: db([{ ...NOTE, html, ...opts.note }], opts.lang) }, ...opts })
  await page.click('[data-n="n1"]')
  await page.waitForFunction(() => document.getElementById('ed').isContentEditable)
  return page
}

const spellCalls = page => page.evaluate(() => window.__host.calls.filter(c => c[0] === 'spell_languages').map(c => c[1].codes.join()))
const button = page => page.$eval('#lgc', b => b.textContent)

describe('spell-check language', () => {
  it('applies the interface language to an empty note and tells the host', async () => {
    const page = await openNote('', { host: { answers: { spell_languages: a => a.codes.map(c => c + '_X') } } })
    assert.equal(await button(page), '🌐 EN (auto)')
    assert.equal(await page.$eval('#ed', e => e.lang), 'en')
    assert.deepEqual(await spellCalls(page), ['en'])
  })

  it('applies the detected language when a note opens, in French too', async () => {
    const page = await openNote('<p>Le chat est sur la table et il regarde le chien</p>', { lang: 'fr', host: { answers: { spell_languages: [] } } })
    assert.equal(await button(page), '🌐 FR (auto)')
    assert.deepEqual(await spellCalls(page), ['fr'])
  })

  it('cycles the manual language and back to automatic, stored in the note', async () => {
    const page = await openNote('<p>The cat sat on the mat and looked at the dog</p>', { host: { answers: { spell_languages: [] } } })
    const seen = [await button(page)]
    for (let i = 0; i < 7; i++) {
      await page.click('#lgc')
      seen.push(await button(page))
    }
    assert.deepEqual(seen, ['🌐 EN (auto)', '🌐 EN', '🌐 FR', '🌐 ES', '🌐 DE', '🌐 PT', '🌐 IT', '🌐 EN (auto)'])
    assert.deepEqual(await spellCalls(page), ['en', 'fr', 'es', 'de', 'pt', 'it', 'en'])
    const lm = await page.evaluate(async () => { await window.__PLUMO_FLUSH__(); return JSON.parse(readStore('plumo')).notes[0].lm })
    assert.equal(lm, '')
  })

  it('takes a stored language outside the cycle as automatic and steps on from there', async () => {
    for (const lm of ['xx', 7, 'auto', null]) {
      const page = await openNote('<p>Le chat est sur la table et il regarde le chien</p>', { note: { lm }, host: { answers: { spell_languages: [] } } })
      assert.equal(await button(page), '🌐 FR (auto)', String(lm))
      await page.click('#lgc')
      assert.equal(await button(page), '🌐 EN', String(lm))
      await page.close()
    }
  })

  it('detects again 700 ms after typing stops, and keeps going when the host has no dictionary', async () => {
    const page = await openNote('<p>x</p>', { clock: new Date('2026-03-02T10:00:00'), host: { answers: { spell_languages: { reject: 'no dictionary' } } } })
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000))
    await page.focus('#ed')
    await page.keyboard.press('End')
    await page.keyboard.type(' le chat est sur la table')
    await page.clock.runFor(600)
    assert.equal(await button(page), '🌐 EN (auto)')
    await page.clock.runFor(200)
    assert.equal(await button(page), '🌐 FR (auto)')
    assert.equal(await page.$eval('#ed', e => e.lang), 'fr')
    assert.deepEqual(page.errors, [])
  })
})
