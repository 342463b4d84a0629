// The app lock: setting a secret, the gate and its expiry, removing protection,
// the lock screen's waiting periods, and when the application locks itself.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { setup } from './harness.mjs'
import { openRecord, sealRecord, protect, stored } from './sealed-node.mjs'

/* global db, gate, GT, K, lockNow, lockSettings, save */

let h
before(async () => { h = await setup() })
after(async () => { await h.close() })

const T0 = new Date('2026-03-02T10:00:00Z').getTime()
const toastText = page => page.evaluate(() => { const el = document.getElementById('toast'); return el.hidden ? null : el.textContent })
const plainDb = { lang: 'en', theme: 'light', cats: [{ id: 'c0', name: 'Ideas' }],
  notes: [{ id: 'n1', cat: 'c0', title: 'Kept', html: '', ts: 5 }], todos: [] }

describe('choosing a PIN or password', () => {
  const rows = [
    { what: '4 digits', ty: 'pin', a: '1234', ok: false },
    { what: 'a letter in the PIN', ty: 'pin', a: '12a45', ok: false },
    { what: 'leading zero', ty: 'pin', a: '01234', ok: true },
    { what: '7 characters', ty: 'pw', a: 'abcdefg', ok: false },
    { what: '8 characters', ty: 'pw', a: 'abcdefgh', ok: true },
    { what: 'mismatched repeat', ty: 'pw', a: 'abcdefgh', b: 'abcdefgX', ok: false },
  ]
  for (const r of rows) {
    it(`${r.ok ? 'accepts' : 'refuses'} ${r.what}`, async () => {
      const page = await h.open({ storage: { plumo: plainDb } })
      assert.equal(await protect(page, r.a, { ty: r.ty, repeat: r.b ?? r.a }), r.ok)
      await page.evaluate(() => window.__PLUMO_FLUSH__())
      const text = await stored(page)
      if (r.ok) {
        assert.equal(JSON.parse(text).ty, r.ty)
        assert.equal(openRecord(text, r.a).notes[0].title, 'Kept')
      } else {
        assert.equal(await toastText(page), 'Entries do not match or are too weak')
        assert.equal(await page.evaluate(() => !!db.lk), false)
        assert.equal(JSON.parse(text).title, undefined)
        assert.ok(!JSON.parse(text).sealed)
      }
      await page.context().close()
    })
  }
})

describe('protection controls', () => {
  it('removing protection writes plain JSON without the lock record and keeps working', async () => {
    const page = await h.open({ storage: { plumo: plainDb } })
    await protect(page, '11111')
    await page.evaluate(() => { db.lk.min = 3; db.lk.hide = true; save(); return window.__PLUMO_FLUSH__() })
    await page.evaluate(() => {
      window.reopened = 0
      const box = document.createElement('div')
      box.id = 'box'
      document.body.append(box)
      lockSettings(box, () => window.reopened++)
    })
    assert.match(await page.textContent('#box b'), /Protection is ON/)
    await page.click('#box [data-lock=rm]')
    await page.waitForFunction(() => window.reopened === 1)
    const text = await stored(page)
    const plain = JSON.parse(text)
    assert.equal(plain.sealed, undefined)
    assert.equal('lk' in plain, false)
    assert.equal(plain.notes[0].title, 'Kept')
    assert.equal(await toastText(page), '🔓')
    // Still running on the same page: the next edit is stored in clear at once.
    await page.evaluate(() => { db.notes[0].title = 'After'; save(); return window.__PLUMO_FLUSH__() })
    assert.equal(JSON.parse(await stored(page)).notes[0].title, 'After')
    // A new secret starts with the defaults.
    await protect(page, '22222')
    assert.deepEqual(await page.evaluate(() => [db.lk.min, db.lk.hide]), [undefined, undefined])
    await page.context().close()
  })

  it('lock now when unprotected only says protection is off', async () => {
    const page = await h.open({ storage: { plumo: plainDb } })
    await page.evaluate(() => { window.marker = 1; return lockNow() })
    assert.equal(await toastText(page), 'Protection is OFF — data stored unencrypted')
    assert.equal(await page.evaluate(() => window.marker), 1)
    await page.context().close()
  })
})

describe('the gate', () => {
  it('is fresh for 5 minutes after setup, then asks again and expires on the timer', async () => {
    const page = await h.open({ storage: { plumo: plainDb }, clock: T0 })
    await protect(page, '31415')
    // From here on only the test moves the clock.
    await page.clock.pauseAt(await page.evaluate(() => Date.now()) + 1000)
    await page.clock.fastForward(4 * 60000 + 50000)
    assert.equal(await page.evaluate(() => gate()), true)
    assert.equal(await page.locator('dialog.sec[open]').count(), 0, 'no question while fresh')

    await page.clock.fastForward(20000)
    // The 20-second timer has cleared the stale gate.
    assert.equal(await page.evaluate(() => GT), 0)
    const wrong = page.evaluate(() => gate())
    await page.fill('dialog.sec input', '00000')
    await page.press('dialog.sec input', 'Enter')
    assert.equal(await wrong, false)
    assert.equal(await toastText(page), 'Wrong PIN / password')
    const right = page.evaluate(() => gate())
    await page.fill('dialog.sec input', '31415')
    await page.click('dialog.sec button[value=ok]')
    assert.equal(await right, true)
    await page.context().close()
  })

  it('hides the notes of a locked category until the gate is passed', async () => {
    const page = await h.open({ storage: { plumo: { ...plainDb, cats: [{ id: 'c0', name: 'Ideas' }] } }, clock: T0 })
    await protect(page, '31415')
    await page.evaluate(() => { db.cats[0].lk = 1 })
    await page.clock.fastForward(5 * 60000 + 20000)
    assert.equal(await page.locator('#items [data-n]').count(), 0)
    await page.context().close()
  })
})

describe('the lock screen', () => {
  it('makes the user wait 2, 4, 8 … 60 s after the third wrong attempt', async () => {
    const page = await h.open({ storage: { plumo: sealRecord(plainDb, 'the right one', { ty: 'pw' }) }, clock: T0 })
    await page.clock.pauseAt(T0 + 3600000)
    const msg = () => page.textContent('#lock .msg')
    const attempt = async secret => {
      await page.fill('#lock input', secret)
      await page.press('#lock input', 'Enter')
    }
    const failed = async n => page.waitForFunction(n => document.querySelector('#lock .msg').textContent === 'Wrong PIN / password' &&
      !document.querySelector('#lock button').disabled && window.__fails === n, n)
    await page.evaluate(() => {
      window.__fails = 0
      new MutationObserver(() => {
        if (document.querySelector('#lock .msg').textContent === 'Wrong PIN / password') window.__fails++
      }).observe(document.querySelector('#lock .msg'), { childList: true, characterData: true, subtree: true })
    })
    const waits = [0, 0, 2, 4, 8, 16, 32, 60, 60]
    for (let n = 1; n <= waits.length; n++) {
      await page.evaluate(() => { document.querySelector('#lock .msg').textContent = '' })
      await attempt('wrong ' + n)
      await failed(n)
      const w = waits[n - 1]
      if (!w) continue
      await attempt('the right one')
      assert.equal(await msg(), `Too many attempts. Wait ${w} s.`, `after failure ${n}`)
      assert.equal(await page.inputValue('#lock input'), 'the right one', 'the field keeps its content')
      await page.clock.fastForward(w * 1000 - 1500)
      await attempt('the right one')
      assert.equal(await msg(), 'Too many attempts. Wait 2 s.', 'rounded up')
      await page.clock.fastForward(1500)
    }
    await attempt('the right one')
    await page.waitForSelector('#lock', { state: 'detached' })
    assert.equal(await page.evaluate(() => db.notes[0].title), 'Kept')
    await page.context().close()
  })
})

describe('locking', () => {
  async function protectedPage(opts = {}) {
    const page = await h.open({ storage: { plumo: plainDb }, clock: T0, ...opts })
    await protect(page, '27182')
    // Visibility under the test's control.
    await page.evaluate(() => {
      window.__vis = 'visible'
      Object.defineProperty(document, 'visibilityState', { get: () => window.__vis, configurable: true })
      window.setVis = v => { window.__vis = v; document.dispatchEvent(new Event('visibilitychange')) }
    })
    return page
  }

  it('auto-locks after min idle minutes, only while visible', async () => {
    const page = await protectedPage()
    await page.evaluate(() => { db.lk.min = 2; db.notes[0].title = 'Typed'; save() })
    await page.evaluate(() => window.setVis('hidden'))
    await page.clock.fastForward(5 * 60000)
    assert.equal(await page.locator('#lock').count(), 0, 'hidden: the idle lock waits')
    await page.evaluate(() => { window.__vis = 'visible' })
    await page.clock.fastForward(20000)
    await page.waitForSelector('#lock')
    assert.equal(openRecord(await stored(page), '27182').notes[0].title, 'Typed')
    await page.context().close()
  })

  it('never locks by idleness with min 0, and locks at once when hidden with hide set', async () => {
    const page = await protectedPage()
    await page.evaluate(() => { db.lk.min = 0; save() })
    await page.clock.fastForward(60 * 60000)
    assert.equal(await page.locator('#lock').count(), 0)
    await page.evaluate(() => { db.lk.hide = true; save(); window.setVis('hidden') })
    await page.waitForSelector('#lock')
    await page.context().close()
  })

  it('locks on Ctrl+Alt+L', async () => {
    const page = await protectedPage()
    await page.keyboard.press('Control+Alt+L')
    await page.waitForSelector('#lock')
    await page.context().close()
  })

  it('does not lock when the sealed record cannot be written', async () => {
    const page = await protectedPage()
    await page.evaluate(() => window.__PLUMO_FLUSH__())
    const before = await stored(page)
    await page.evaluate(async () => {
      window.marker = 1
      window.keptWriteStore = window.writeStore
      window.writeStore = () => Promise.reject(new Error('QuotaExceededError'))
      db.notes[0].title = 'Unsaved edit'
      save()
      await lockNow()
    })
    assert.equal(await page.evaluate(() => window.marker), 1, 'no reload')
    assert.equal(await page.locator('#lock').count(), 0)
    assert.match(await toastText(page), /^Storage error — Plumo was not locked/)
    assert.equal(await page.evaluate(() => [db.notes[0].title, !!K].join()), 'Unsaved edit,true')
    assert.equal(await stored(page), before)

    // The storage notice stays; its retry seals, never writes the database in clear.
    assert.equal(await page.isVisible('#notice [data-nt=retry]'), true)
    await page.evaluate(() => { window.writeStore = window.keptWriteStore })
    await page.click('#notice [data-nt=retry]')
    await page.waitForSelector('#notice', { state: 'hidden' })
    const text = await stored(page)
    assert.equal(JSON.parse(text).sealed, 1)
    assert.equal(openRecord(text, '27182').notes[0].title, 'Unsaved edit')
    await page.context().close()
  })
})
