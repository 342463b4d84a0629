// The password vault: entry behind the gate, the list, editing, reveal, copy
// with clipboard clearing, and the generator.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { setTimeout as sleep } from 'node:timers/promises'
import { setup } from './harness.mjs'
import { openRecord, protect, stored } from './sealed-node.mjs'

/* global db, gen, lockNow, toggleLang */

let h
before(async () => { h = await setup() })
after(async () => { await h.close() })

const T0 = new Date('2026-03-02T10:00:00Z').getTime()
const PIN = '31415'
const ABC = 'abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789!@#$%^&*-_=+?'
const entries = [
  { id: 'v1', site: 'zeta.example', user: 'zed', pw: 'pZ', note: '', ts: 1 },
  { id: 'v2', site: 'Alpha.example', user: 'bob@mail.example', pw: 'pA', note: 'work', ts: 1 },
  { id: 'v3', site: 'beta.example', user: 'carol', pw: 'pB', note: '', ts: 1 },
]
const plainDb = { lang: 'en', theme: 'light', cats: [{ id: 'c0', name: 'Ideas' }], notes: [], todos: [], vault: entries }

const toastText = page => page.evaluate(() => { const el = document.getElementById('toast'); return el.hidden ? null : el.textContent })
const sites = page => page.$$eval('#vlist .vent b', bs => bs.map(b => b.textContent))
const row = (page, site) => page.locator('#vlist .vent', { hasText: site })
const shown = page => page.evaluate(() => ['notes', 'vault'].filter(id => !document.getElementById(id).hidden))

async function openVault(opts = {}) {
  const page = await h.open({ storage: { plumo: plainDb }, ...opts })
  await protect(page, PIN)
  await page.click('nav [data-tab=vault]')
  await page.waitForSelector('#vault:not([hidden]) .vent')
  return page
}

// The clipboard is written asynchronously after a timer: poll it in real time.
async function clipboardBecomes(page, want) {
  let got
  for (let i = 0; i < 50; i++) {
    got = await page.evaluate(() => navigator.clipboard.readText())
    if (got === want) return
    await sleep(100)
  }
  assert.equal(got, want)
}

describe('entering the vault', () => {
  it('unprotected: asks for a new PIN first; cancelling leaves the notes tab', async () => {
    const page = await h.open({ storage: { plumo: plainDb } })
    await page.click('nav [data-tab=vault]')
    await page.waitForSelector('dialog.sec[open] input[value=pin]')
    await page.click('dialog.sec button[value=""]')
    await page.waitForSelector('dialog.sec', { state: 'detached' })
    assert.deepEqual(await shown(page), ['notes'])
    assert.equal(await page.evaluate(() => document.querySelector('nav [data-tab=vault]').classList.contains('on')), false)
    assert.equal(await page.evaluate(() => !!db.lk), false)

    // Choosing a PIN at that question opens the vault.
    await page.click('nav [data-tab=vault]')
    const f = page.locator('dialog.sec input[type=password]')
    await f.nth(0).fill(PIN)
    await f.nth(1).fill(PIN)
    await page.click('dialog.sec button[value=ok]')
    await page.waitForSelector('#vault:not([hidden]) .vent')
    assert.deepEqual(await shown(page), ['vault'])
    assert.equal(await page.evaluate(() => document.querySelector('nav [data-tab=vault]').classList.contains('on')), true)
    await page.context().close()
  })

  it('closes within 20 s after the gate\'s 5 minutes, masks what was revealed, and reopens after the PIN', async () => {
    const page = await openVault({ clock: T0 })
    await page.clock.pauseAt(await page.evaluate(() => Date.now()) + 1000)
    await row(page, 'Alpha').locator('[data-v=eye]').click()
    assert.equal(await row(page, 'Alpha').locator('.vpw').textContent(), 'pA')
    await page.clock.fastForward(4 * 60000 + 30000)
    assert.deepEqual(await shown(page), ['vault'])
    await page.clock.fastForward(40000)
    assert.deepEqual(await shown(page), ['notes'])
    assert.equal(await row(page, 'Alpha').locator('.vpw').textContent(), '••••••••')
    await page.fill('dialog.sec input', PIN)
    await page.click('dialog.sec button[value=ok]')
    await page.waitForSelector('#vault:not([hidden])')
    assert.deepEqual(await shown(page), ['vault'])
    await page.context().close()
  })

  it('shows its texts in French, the tab label included', async () => {
    const page = await openVault()
    await page.evaluate(() => toggleLang())
    assert.equal(await page.textContent('nav [data-tab=vault] span'), 'Mots de passe')
    assert.equal(await page.textContent('#vault h2'), '🔐 Mots de passe')
    assert.equal(await page.getAttribute('#vq', 'placeholder'), 'Rechercher…')
    await page.context().close()
  })
})

describe('the list', () => {
  it('sorts by site whatever the insertion order, searches site and user name, keeps the search', async () => {
    const page = await openVault()
    assert.deepEqual(await sites(page), ['Alpha.example', 'beta.example', 'zeta.example'])
    for (const [q, want] of [['CAROL', ['beta.example']], ['mail.ex', ['Alpha.example']], ['zeta', ['zeta.example']], ['nothing', []]]) {
      await page.fill('#vq', q)
      assert.deepEqual(await sites(page), want, q)
    }
    await page.fill('#vq', 'carol')
    await page.click('nav [data-tab=notes]')
    await page.click('nav [data-tab=vault]')
    assert.equal(await page.inputValue('#vq'), 'carol')
    assert.deepEqual(await sites(page), ['beta.example'])
    await page.context().close()
  })

  it('reveals and hides a password in its cell only, and masks it again when the tab is left or the window hidden', async () => {
    const page = await openVault()
    const cell = row(page, 'beta').locator('.vpw')
    await row(page, 'beta').locator('[data-v=eye]').click()
    assert.equal(await cell.textContent(), 'pB')
    await row(page, 'beta').locator('[data-v=eye]').click()
    assert.equal(await cell.textContent(), '••••••••')
    await row(page, 'beta').locator('[data-v=eye]').click()
    await page.click('nav [data-tab=notes]')
    await page.click('nav [data-tab=vault]')
    assert.equal(await cell.textContent(), '••••••••')
    await row(page, 'beta').locator('[data-v=eye]').click()
    await page.evaluate(() => {
      Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true })
      document.dispatchEvent(new Event('visibilitychange'))
    })
    assert.equal(await cell.textContent(), '••••••••')
    await page.context().close()
  })

  it('deletes an entry after the question, and keeps it on No', async () => {
    const page = await openVault()
    for (const [answer, left] of [['n', 3], ['y', 2]]) {
      await row(page, 'zeta').locator('[data-v=del]').click()
      assert.equal(await page.textContent('dialog[open] p'), 'Delete?')
      await page.click(`dialog[open] button[value=${answer}]`)
      await page.waitForFunction(n => document.querySelectorAll('#vlist .vent').length === n, left)
    }
    assert.deepEqual(openRecord(await stored(page), PIN).vault.map(e => e.id), ['v2', 'v3'])
    await page.context().close()
  })
})

describe('the edit dialog', () => {
  const field = (page, k) => page.locator(`dialog.vedit [data-f=${k}]`)

  it('edits in place: one entry, same id and position, new time; sealed on disk', async () => {
    const page = await openVault()
    const before = await page.evaluate(() => Date.now())
    await row(page, 'zeta').locator('[data-v=ed]').click()
    assert.equal(await field(page, 'pw').inputValue(), 'pZ')
    await field(page, 'site').fill('omega.example')
    await field(page, 'pw').fill('new secret')
    await page.click('dialog.vedit [data-save]')
    await page.waitForSelector('dialog.vedit', { state: 'detached' })
    const v = await page.evaluate(() => db.vault)
    assert.deepEqual(v.map(e => e.id), ['v1', 'v2', 'v3'])
    assert.equal(v[0].site, 'omega.example')
    assert.equal(v[0].pw, 'new secret')
    assert.ok(v[0].ts >= before)
    assert.deepEqual(await sites(page), ['Alpha.example', 'beta.example', 'omega.example'])
    assert.deepEqual(openRecord(await stored(page), PIN).vault, v)
    await page.context().close()
  })

  it('refuses an empty site and leaves the entry as it was', async () => {
    const page = await openVault()
    await row(page, 'Alpha').locator('[data-v=ed]').click()
    await field(page, 'site').fill('   ')
    await field(page, 'user').fill('changed')
    await page.click('dialog.vedit [data-save]')
    await field(page, 'site').press('Enter')
    assert.equal(await page.locator('dialog.vedit[open]').count(), 1, 'the dialog stays open')
    await page.keyboard.press('Escape')
    await page.waitForSelector('dialog.vedit', { state: 'detached' })
    assert.deepEqual(await page.evaluate(() => db.vault[1]), entries[1])
    await page.context().close()
  })

  it('adds a new entry at the end with a generated password', async () => {
    const page = await openVault()
    await page.click('#vault [data-v=add]')
    await field(page, 'site').fill('new.example')
    await page.click('dialog.vedit [data-gen]')
    const pw = await field(page, 'pw').inputValue()
    assert.match(pw, /^.{18}$/)
    await page.click('dialog.vedit [data-save]')
    await page.waitForSelector('dialog.vedit', { state: 'detached' })
    const v = await page.evaluate(() => db.vault)
    assert.equal(v.length, 4)
    assert.equal(v[3].site, 'new.example')
    assert.equal(v[3].pw, pw)
    assert.ok(v[3].id && !['v1', 'v2', 'v3'].includes(v[3].id))
    await page.context().close()
  })
})

describe('copying', () => {
  const copyPw = (page, site) => row(page, site).locator('[data-v=cp]').click()

  it('leaves a single space 20 s after the last copy', async () => {
    const page = await openVault({ clock: T0 })
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'])
    await page.clock.pauseAt(await page.evaluate(() => Date.now()) + 1000)
    await copyPw(page, 'Alpha')
    await clipboardBecomes(page, 'pA')
    assert.equal(await toastText(page), 'Copied (auto-clears in 20 s)')
    await page.clock.fastForward(15000)
    await copyPw(page, 'beta')
    await clipboardBecomes(page, 'pB')
    // 30 s after the first copy, 15 s after the second: not cleared yet.
    await page.clock.fastForward(15000)
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'pB')
    await page.clock.fastForward(5000)
    await clipboardBecomes(page, ' ')
    await page.context().close()
  })

  it('clears a waiting password before Quit and before the lock\'s reload', async () => {
    const page = await openVault()
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'])
    await copyPw(page, 'zeta')
    await clipboardBecomes(page, 'pZ')
    // The host awaits this before quitting.
    await page.evaluate(() => window.__PLUMO_FLUSH__())
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), ' ')

    await copyPw(page, 'beta')
    await clipboardBecomes(page, 'pB')
    await Promise.all([page.waitForEvent('load'), page.evaluate(() => { lockNow() })])
    await page.waitForSelector('#lock')
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), ' ')
    await page.context().close()
  })
})

describe('the generator', () => {
  it('draws 18 characters from the alphabet, every one of them reachable', async () => {
    const page = await h.open({ storage: { plumo: plainDb } })
    const all = await page.evaluate(() => Array.from({ length: 1000 }, () => gen()))
    const seen = new Set()
    for (const p of all) {
      assert.equal(p.length, 18)
      for (const c of p) {
        assert.ok(ABC.includes(c), c)
        seen.add(c)
      }
      assert.doesNotMatch(p, /[lIO01]/)
    }
    assert.equal(ABC.length, 70)
    assert.equal(seen.size, 70)
    assert.equal(await page.evaluate(() => gen(40).length), 40)
    await page.context().close()
  })
})
