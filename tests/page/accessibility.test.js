// Accessibility: every screen and dialog audited by axe-core in English and
// French (no serious or critical violation outside the note's own markup, every control named with words of
// the interface language); keyboard-only use (a note, a task and a PIN without
// the mouse, focus kept in dialogs and given back, arrow keys in the lists);
// reduced motion.
/* global db, L, t, cur, book, axe, showTab, settings, about, tour, ask, askText, lockNow, backupDlg */
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { setup, ROOT } from './harness.mjs'
import { giveFiles, fixture } from './books.mjs'

const AXE = readFileSync(join(ROOT, 'node_modules/axe-core/axe.min.js'), 'utf8')
const T0 = Date.parse('2024-03-05T09:00:00Z')
const PIXEL = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=='
const BOOKS = [
  { id: 'b1', path: '/books/outline.pdf', name: 'Outline', fmt: 'pdf', page: 1, max: 0, total: 0, secs: 0,
    hl: [{ id: 'h1', u: 0, pg: 1, t: 'Marked words', ts: T0, c: '#fde04799', r: [[0.1, 0.1, 0.3, 0.05]] }],
    bm: [{ id: 'm1', u: 0, pg: 1, l: 'Start', ts: T0 }] },
  { id: 'b2', path: '/books/gone.pdf', name: 'Second book', fmt: 'pdf', page: 1, max: 0, total: 0, secs: 0 },
]
const base = lang => ({
  lang, theme: 'light', tour: 1,
  cats: [{ id: 'c0', name: 'Work' }, { id: 'c1', name: 'Home' }],
  notes: [
    { id: 'n1', cat: 'c0', title: 'One', html: '<p>first</p><table class="tb"><tr><td>1</td><td>2</td></tr></table>', ts: T0 + 1, cr: T0 },
    { id: 'n2', cat: 'c0', title: 'Two', html: `<p>second</p><p><img src="${PIXEL}" width="50"></p>`, ts: T0 + 2, cr: T0 },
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
    // The note's own markup is what its writer made it, not the program's.
    const r = await axe.run({ exclude: [['#ed']] }, { resultTypes: ['violations'] })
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
  ['picture chosen', async p => { await p.click('[data-n=n2]'); await p.click('#ed img'); await p.waitForSelector('#ob [data-o]') }],
  ['tasks list', p => p.evaluate(() => showTab('tasks'))],
  ['tasks month', p => p.click('#vm')],
  ['library flow', p => p.evaluate(() => showTab('lib'))],
  ['library list', p => p.click('[data-lv=list]')],
  ['reader', async p => {
    await p.click('[data-bk=b1]')
    await p.waitForFunction(() => document.querySelector('#vcount')?.textContent)
  }],
  ['reader marks', async p => { await p.click('[data-v=panel]'); await p.waitForSelector('.vmk[data-hj] [data-hx]') }],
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
  ['chart', p => p.click('[data-e=chart]'), true],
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

// The focused element, as a short selector.
const focused = page => page.evaluate(() => {
  const el = document.activeElement
  if (!el || el === document.body) return 'body'
  return el.id ? '#' + el.id : el.localName + [...el.attributes].filter(a => a.name.startsWith('data-')).map(a => `[${a.name}=${a.value}]`).join('')
})

// Presses Tab (or Shift+Tab) until the focus is on an element matching sel.
async function tabTo(page, sel, back = false) {
  for (let i = 0; i < 80; i++) {
    if (await page.evaluate(s => !!document.activeElement?.matches(s), sel)) return
    await page.keyboard.press(back ? 'Shift+Tab' : 'Tab')
  }
  throw new Error(`Tab never reaches ${sel} (at ${await focused(page)})`)
}

const names = (page, sel) => page.evaluate(sel => {
  axe.setup()
  const r = [...document.querySelectorAll(sel)].map(el => axe.commons.text.accessibleText(el).trim())
  axe.teardown()
  return r
}, sel)

describe('keyboard only', () => {
  it('makes a note, a task and a PIN without the mouse', async () => {
    const page = await openApp('en')
    await tabTo(page, '#new')
    await page.keyboard.press('Enter')
    assert.equal(await focused(page), '#ttl')
    await page.keyboard.type('Groceries')
    await page.keyboard.press('Tab')
    assert.equal(await focused(page), '#ed')
    await page.keyboard.type('Milk and bread')
    assert.deepEqual(await page.evaluate(() => db.notes.filter(n => n.title === 'Groceries').map(n => n.html)), ['Milk and bread'])

    // To the tabs, backwards, and down to the tasks.
    await tabTo(page, '[role=tab][aria-selected=true]', true)
    assert.equal(await focused(page), '#tab-notes')
    await page.keyboard.press('ArrowDown')
    assert.equal(await focused(page), '#tab-tasks')
    assert.equal(await page.evaluate(() => !document.querySelector('#tasks').hidden), true)
    // The month, a day picked with Enter, the task typed and sent with Enter.
    await tabTo(page, '#vm')
    await page.keyboard.press('Enter')
    await tabTo(page, '.dy[data-day="2024-03-12"]')
    await page.keyboard.press('Enter')
    assert.equal(await focused(page), '#nt')
    await page.keyboard.type('Dentist')
    await page.keyboard.press('Enter')
    assert.deepEqual(await page.evaluate(() => db.todos.filter(k => k.text === 'Dentist').map(k => k.due)), ['2024-03-12T09:00'])

    // The settings: Tab and Shift+Tab stay in the dialog.
    await tabTo(page, '#gear', true)
    await page.keyboard.press('Enter')
    await page.waitForSelector('#dlg[open]')
    for (const key of [...Array(25).fill('Tab'), ...Array(25).fill('Shift+Tab')]) {
      await page.keyboard.press(key)
      assert.ok(await page.evaluate(() => !!document.activeElement.closest('#dlg')), `${key} left the dialog for ${await focused(page)}`)
    }
    await tabTo(page, 'details:has([data-st=st_sec]) > summary')
    await page.keyboard.press('Enter')
    await tabTo(page, '[data-lock=set]')
    await page.keyboard.press('Enter')
    await page.waitForSelector('dialog.sec[open]')
    await page.waitForFunction(() => document.activeElement.matches('dialog.sec input[type=password]'))
    await page.keyboard.type('24680')
    await page.keyboard.press('Tab')
    await page.keyboard.type('24680')
    await page.keyboard.press('Enter')
    await page.waitForFunction(() => db.lk && db.lk.ty === 'pin')
    // The settings are drawn again with the focus in them; Escape closes them
    // and the focus goes back to the gear.
    await page.waitForFunction(() => document.querySelector('#dlg [data-lock=rm]') && document.activeElement.closest('#dlg'))
    await page.keyboard.press('Escape')
    await page.waitForFunction(() => document.activeElement?.id === 'gear')
    assert.deepEqual(page.errors, [])
    await page.context().close()
  })

  it('moves in the notes list and the shelf with the arrow keys; Enter on a button stays the button’s', async () => {
    const page = await openApp('en')
    await tabTo(page, '#items [tabindex="0"]')
    assert.equal(await focused(page), 'div[data-n=n3]')
    for (const [key, to] of [['ArrowDown', 'n2'], ['ArrowDown', 'n1'], ['ArrowDown', 'n1'], ['Home', 'n3'], ['End', 'n1'], ['ArrowUp', 'n2']]) {
      await page.keyboard.press(key)
      assert.equal(await focused(page), `div[data-n=${to}]`, key)
    }
    assert.equal(await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle), 'solid', 'the focus shows')
    await page.keyboard.press('Enter')
    assert.equal(await page.evaluate(() => cur), 'n2')
    assert.equal(await focused(page), 'div[data-n=n2]')
    assert.deepEqual(await page.$$eval('#items [tabindex="0"]', els => els.map(e => e.dataset.n)), ['n2'])

    // Delete on a category asks first; the focus comes back to the category, drawn again meanwhile.
    await tabTo(page, '[data-cat=c1]', true)
    await page.keyboard.press('Delete')
    await page.waitForSelector('dialog[open] button[value=n]')
    assert.ok(await page.evaluate(() => document.activeElement.matches('dialog[open] button[value=y]')))
    await page.keyboard.press('Escape')
    await page.waitForFunction(() => document.activeElement.matches('[data-cat=c1]'))
    assert.deepEqual(await page.evaluate(() => db.cats.map(c => c.id)), ['c0', 'c1'])

    // The cover flow: the focus follows its middle.
    await page.evaluate(() => showTab('lib'))
    await tabTo(page, '.cfit[tabindex="0"]')
    assert.equal(await focused(page), 'div[data-ci=0]')
    await page.keyboard.press('ArrowRight')
    assert.equal(await focused(page), 'div[data-ci=1]')
    assert.equal(await page.getAttribute('.cfit[data-ci="1"]', 'aria-selected'), 'true')
    // Enter on "+ Add book" asks for a file and opens no book.
    await tabTo(page, '#addpdf', true)
    await page.keyboard.press('Enter')
    await page.waitForFunction(() => window.__host.calls.some(([c]) => c === 'dialog.open'))
    assert.equal(await page.evaluate(() => book), null)
    // The list: rows are Tab stops, the arrows move between them, Enter opens one.
    await tabTo(page, '[data-lv=list]')
    await page.keyboard.press('Enter')
    await tabTo(page, '.lrow[data-bk=b2]', true)
    await page.keyboard.press('ArrowUp')
    assert.equal(await focused(page), 'div[data-bk=b1]')
    await page.keyboard.press('Enter')
    await page.waitForFunction(() => book && book.id === 'b1')
    await page.context().close()
  })

  it('gives each control a name in the interface language, again after a change of language', async () => {
    const page = await openApp('en')
    await page.click('[data-n=n1]')
    const SIDE = 'nav [role=tab], .foot button'
    const side = {
      en: ['Notes', 'Tasks & Planner', 'Library', 'Passwords', 'Theme', 'Settings', 'EN Language: English', 'Tutorial', 'About'],
      fr: ['Notes', 'Tâches & Planning', 'Bibliothèque', 'Mots de passe', 'Thème', 'Paramètres', 'FR Langue : français', 'Tutoriel', 'À propos'],
    }
    assert.deepEqual(await names(page, SIDE), side.en)
    assert.deepEqual(await names(page, '[data-c=bold], [data-e=find], #items'), ['Notes', 'Bold (Ctrl+B)', 'Find in this note (Ctrl+Shift+F)'])
    await page.focus('#lang')
    await page.keyboard.press('Enter')
    assert.deepEqual(await names(page, SIDE), side.fr)
    assert.deepEqual(await names(page, '[data-c=bold], [data-e=find], nav'), ['Rubriques', 'Gras (Ctrl+B)', 'Chercher dans cette note (Ctrl+Shift+F)'])
    assert.equal(await focused(page), '#lang')
    await page.context().close()
  })
})

describe('reduced motion', () => {
  for (const [motion, turn] of [['no-preference', '0.45s, 0.45s'], ['reduce', '0s']]) {
    it(`the cover flow turns ${motion === 'reduce' ? 'at once' : 'slowly'} with prefers-reduced-motion: ${motion}`, async () => {
      const page = await openApp('en')
      await page.emulateMedia({ reducedMotion: motion })
      await page.evaluate(() => showTab('lib'))
      assert.equal(await page.$eval('.cfit', el => getComputedStyle(el).transitionDuration), turn)
      await page.context().close()
    })
  }
})
