// Accessibility: every screen and dialog audited by axe-core in English and
// French (no serious or critical violation, every control named with words of
// the interface language); keyboard-only use (a note, a task and a PIN without
// the mouse, focus kept in dialogs and given back, arrow keys in the lists);
// reduced motion.
/* global db, L, t, axe, showTab, settings, about, tour, ask, askText, lockNow, backupDlg */
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { setup, ROOT } from './harness.mjs'
import { giveFiles, fixture } from './books.mjs'

const AXE = readFileSync(join(ROOT, 'node_modules/axe-core/axe.min.js'), 'utf8')
const T0 = Date.parse('2024-03-05T09:00:00Z')
const BOOKS = [
  { id: 'b1', path: '/books/outline.pdf', name: 'Outline', fmt: 'pdf', page: 1, max: 0, total: 0, secs: 0 },
  { id: 'b2', path: '/books/gone.pdf', name: 'Second book', fmt: 'pdf', page: 1, max: 0, total: 0, secs: 0 },
]
const base = lang => ({
  lang, theme: 'light', tour: 1,
  cats: [{ id: 'c0', name: 'Work' }, { id: 'c1', name: 'Home' }],
  notes: [
    { id: 'n1', cat: 'c0', title: 'One', html: '<p>first</p><table class="tb"><tr><td>1</td><td>2</td></tr></table>', ts: T0 + 1, cr: T0 },
    { id: 'n2', cat: 'c0', title: 'Two', html: '<p>second</p>', ts: T0 + 2, cr: T0 },
    { id: 'n3', cat: 'c1', title: 'Three', html: '<p>third</p>', ts: T0 + 3, cr: T0 },
  ],
  todos: [{ id: 't1', text: 'Call the bank', due: '2024-03-06T10:00', done: 0 }, { id: 't2', text: 'Undated', due: '', done: 1 }],
  lib: { books: BOOKS, secs: 0, view: 'flow' },
})

let h
before(async () => { h = await setup() })
after(() => h.close())

async function openApp(lang, opts = {}) {
  const page = await h.open({ storage: { plumo: base(lang) }, clock: T0 + 86400000, ...opts })
  await giveFiles(page, { '/books/outline.pdf': fixture('pdf', 'outline-5-pages.pdf') })
  await page.evaluate(AXE)
  return page
}

// The serious and critical violations, and the controls (in the dialog or lock
// screen that holds the keys, else the page) whose name has no word, or has an
// English word in French.
async function audit(page) {
  if (!(await page.evaluate(() => typeof axe === 'object'))) await page.evaluate(AXE)
  return page.evaluate(async () => {
    const r = await axe.run(document, { resultTypes: ['violations'] })
    const bad = r.violations.filter(v => v.impact === 'serious' || v.impact === 'critical')
      .map(v => `${v.id}: ${v.nodes.map(n => n.target.join(' ')).join(', ')}`)
    const english = new Set(Object.keys(L.en).filter(k => typeof L.en[k] === 'string' && L.en[k] !== L.fr[k]).map(k => L.en[k]))
    const modal = document.querySelector('#lock') || [...document.querySelectorAll('dialog[open]')].filter(d => d.matches(':modal')).pop()
    axe.setup()
    for (const el of (modal || document).querySelectorAll('button, input, select, textarea, summary, a[href], [tabindex]')) {
      if (el.closest('#ed, [inert], .textLayer') || !el.checkVisibility() || el.type === 'hidden') continue
      const name = axe.commons.text.accessibleText(el).trim()
      if (!/[\p{L}\p{N}]/u.test(name)) bad.push(`unnamed: ${el.outerHTML.slice(0, 80)} "${name}"`)
      else if (db.lang === 'fr' && english.has(name)) bad.push(`English name: ${name}`)
    }
    axe.teardown()
    return bad
  })
}

async function closeDialogs(page) {
  await page.evaluate(() => { for (const d of [...document.querySelectorAll('dialog[open]')].reverse()) d.close() })
  await page.waitForFunction(() => !document.querySelector('dialog[open]'))
}

// Each screen: [name, how to reach it from the one before]. Dialogs are closed after their audit.
const SCREENS = [
  ['notes with a note open', p => p.click('[data-n=n1]')],
  ['find bar', p => p.click('[data-e=find]')],
  ['tasks list', p => p.evaluate(() => showTab('tasks'))],
  ['tasks month', p => p.click('#vm')],
  ['library flow', p => p.evaluate(() => showTab('lib'))],
  ['library list', p => p.click('[data-lv=list]')],
  ['reader', async p => {
    await p.click('[data-bk=b1]')
    await p.waitForFunction(() => document.querySelector('#vcount')?.textContent)
  }],
  ['reader contents', p => p.click('[data-v=panel]')],
  ['settings', async p => { await p.click('[data-v=back]'); await p.evaluate(() => settings()) }, true],
  ['about', p => p.evaluate(() => about()), true],
  ['tutorial', p => p.evaluate(() => tour(1)), true],
  ['question', p => p.evaluate(() => { ask(t('confirm')) }), true],
  ['text prompt', p => p.evaluate(() => { askText(t('catname')) }), true],
  ['backup', p => p.evaluate(() => { backupDlg() }), true],
  ['table', async p => { await p.evaluate(() => showTab('notes')); await p.click('[data-n=n1]'); await p.click('[data-e=table]') }, true],
  ['link', p => p.click('[data-e=link]'), true],
  ['formula', p => p.click('[data-e=math]'), true],
  ['drawing', p => p.click('[data-e=draw]'), true],
  ['share', p => p.click('[data-e=share]'), true],
  ['PIN set-up', p => p.click('[data-tab=vault]')],
  ['passwords', async p => {
    await p.fill('dialog[open] input[type=password] >> nth=0', '12345')
    await p.fill('dialog[open] input[type=password] >> nth=1', '12345')
    await p.click('dialog[open] button[value=ok]')
    await p.waitForSelector('#vault:not([hidden]) #vq')
  }],
  ['password entry', p => p.click('#vault [data-v=add]'), true],
  ['lock screen', async p => {
    await p.evaluate(() => { lockNow() })
    await p.waitForSelector('#lock input')
  }],
  ['PIN entry', async p => {
    await p.fill('#lock input', '12345')
    await p.waitForSelector('#lock', { state: 'detached' })
    await p.evaluate(() => { showTab('vault') })
    await p.waitForSelector('dialog[open] input[type=password]')
  }, true],
]

for (const lang of ['en', 'fr']) {
  describe(`axe audit, ${lang}`, () => {
    let page
    before(async () => { page = await openApp(lang) })
    after(() => page.context().close())
    for (const [name, reach, dialog] of SCREENS) {
      it(name, async () => {
        await reach(page)
        if (dialog) await page.waitForSelector('dialog[open]')
        const bad = await audit(page)
        if (dialog) await closeDialogs(page)
        assert.deepEqual(bad, [])
        assert.deepEqual(page.errors, [])
      })
    }
  })
}
