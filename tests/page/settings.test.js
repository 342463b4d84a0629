// The settings dialog and the application's shortcuts.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { setup, stored } from './harness.mjs'
import { giveFiles, fixture } from './books.mjs'
import { sealRecord } from './sealed-node.mjs'

/* global db, book, openBook, toggleLang */

let h
before(async () => { h = await setup() })
after(async () => { await h.close() })

const BASE = { lang: 'en', theme: 'light', tour: 1, cats: [], notes: [], todos: [] }
const toastText = page => page.evaluate(() => { const el = document.getElementById('toast'); return el.hidden ? null : el.textContent })
const openSettings = async page => {
  await page.keyboard.press('Control+,')
  await page.waitForSelector('#dlg[open] [data-st=st_gen]')
}

describe('the settings dialog', () => {
  it('unprotected: the security section holds only the status, the set button and the privacy box', async () => {
    const page = await h.open({ storage: { plumo: BASE } })
    await openSettings(page)
    const sec = await page.$eval('[data-st=st_sec]', el => ({
      text: el.querySelector('b').textContent,
      buttons: [...el.querySelectorAll('button')].map(b => b.dataset.lock),
      inputs: [...el.querySelectorAll('input')].map(i => i.dataset.set || i.dataset.lock),
    }))
    assert.deepEqual(sec, { text: 'Protection is OFF — data stored unencrypted', buttons: ['set'], inputs: ['priv'] })
    // This desktop says it cannot keep the window out of captures.
    assert.equal(await page.isDisabled('[data-set=priv]'), true)
    assert.equal(await page.getAttribute('#dlg', 'class'), 'big')
    await page.click('#dlg [data-close]')
    assert.equal(await page.getAttribute('#dlg', 'class'), '')
    await page.context().close()
  })

  it('stores each general control and shows it again after a reload', async () => {
    const page = await h.open({ storage: { plumo: BASE }, host: { autostart: false } })
    await page.click('#gear')
    await page.waitForSelector('#dlg[open] [data-set=nt]')
    for (const k of ['start', 'nt', 'upc']) await page.click(`[data-set=${k}]`)
    await page.waitForFunction(() => window.__host.autostart === true)
    const rec = JSON.parse(await stored(page, 'plumo'))
    assert.deepEqual([rec.nt, rec.upc], [{ off: true }, 0])
    await page.reload()
    // The scripted host forgets on reload what the system's autostart keeps.
    await page.evaluate(() => { window.__host.autostart = true })
    await openSettings(page)
    await page.waitForFunction(() => document.querySelector('[data-set=start]').checked)
    assert.deepEqual(await page.$$eval('[data-st=st_gen] input', is => is.map(i => i.checked)), [true, false, false])
    for (const k of ['nt', 'upc']) await page.click(`[data-set=${k}]`)
    const back = JSON.parse(await stored(page, 'plumo'))
    assert.deepEqual([back.nt, back.upc], [{ off: false }, 1])
    await page.context().close()
  })

  it('stores the privacy choice in the preferences and tells the host', async () => {
    const page = await h.open({ storage: { plumo: BASE }, host: { capabilities: { captureShield: true } } })
    await openSettings(page)
    await page.click('#dlg summary >> nth=1')
    assert.equal(await page.isChecked('[data-set=priv]'), true)
    await page.click('[data-set=priv]')
    assert.equal(JSON.parse(await stored(page, 'plumo_pref')).priv, 0)
    assert.ok(await page.evaluate(() => window.__host.calls.some(([n, a]) => n === 'privacy' && a.on === false)))
    await page.context().close()
  })

  it('lists the shortcuts in both languages', async () => {
    const page = await h.open({ storage: { plumo: BASE } })
    await openSettings(page)
    const rows = () => page.$$eval('table.keys tr', trs => trs.map(tr => [...tr.cells].map(c => c.textContent)))
    const en = await rows()
    assert.equal(en.length, 27)
    assert.deepEqual(en[0], ['Ctrl+N', 'New note'])
    assert.deepEqual(en.at(-1), ['Ctrl + / Ctrl −', 'Reader: zoom (or Ctrl+wheel)'])
    await page.click('#dlg [data-close]')
    await page.evaluate(() => toggleLang())
    await openSettings(page)
    const fr = await rows()
    assert.deepEqual(fr.map(r => r[0]), en.map(r => r[0]))
    assert.deepEqual(fr[16], ['Ctrl+,', 'Paramètres'])
    assert.equal(await page.textContent('#dlg h2'), '⚙ Paramètres')
    await page.context().close()
  })
})

describe('application shortcuts', () => {
  it('Ctrl+3 while reading closes the book and shows the shelf; Ctrl+4 then asks the gate', async () => {
    const books = [{ id: 'b', path: '/books/outline.pdf', name: 'b', fmt: 'pdf', page: 1, max: 0, total: 0, secs: 0, cv: '' }]
    const page = await h.open({ storage: { plumo: { ...BASE, lib: { books, secs: 0, view: 'list' } } } })
    await giveFiles(page, { '/books/outline.pdf': fixture('pdf', 'outline-5-pages.pdf') })
    await page.click('button[data-tab=lib]')
    await page.evaluate(() => openBook('b'))
    await page.waitForFunction(() => book && !document.querySelector('#viewer').hidden)
    await page.keyboard.press('Control+3')
    await page.waitForFunction(() => !book && document.querySelector('#viewer').hidden)
    assert.equal(await page.isVisible('#lib'), true)
    await page.keyboard.press('Control+4')
    // Unprotected: the gate first asks for a new PIN or password.
    await page.waitForSelector('dialog.sec[open] input[value=pin]')
    assert.equal(await page.isVisible('#vault'), false)
    await page.context().close()
  })

  it('Ctrl+S saves at once with its toast, and does nothing under the lock screen', async () => {
    const page = await h.open({ storage: { plumo: BASE } })
    await page.evaluate(() => { db.theme = 'dark' })
    await page.keyboard.press('Control+s')
    await page.waitForFunction(() => document.getElementById('toast').textContent === '✓ Saved')
    assert.equal(JSON.parse(await page.evaluate(() => window.readStore('plumo'))).theme, 'dark')
    await page.context().close()

    const locked = await h.open({ storage: { plumo: sealRecord(BASE, '12345') } })
    await locked.waitForSelector('#lock')
    const before = await locked.evaluate(() => window.readStore('plumo'))
    for (const k of ['Control+s', 'Control+,', 'Control+Shift+b', 'Control+4']) await locked.keyboard.press(k)
    await locked.waitForTimeout(300)
    assert.equal(await toastText(locked), null)
    assert.equal(await locked.locator('dialog[open]').count(), 0)
    assert.equal(await locked.evaluate(() => window.readStore('plumo')), before)
    await locked.context().close()
  })
})
