// The sealed record against Node's own crypto in both directions, and what the
// page writes (and never writes) around it: coalescing, ordering, flush, reloads.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { setup } from './harness.mjs'
import { derive, openRecord, sealRecord, protect, stored } from './sealed-node.mjs'

/* global db, save, flush, writeStore, readStore */

let h
before(async () => { h = await setup() })
after(async () => { await h.close() })

const plainDb = { lang: 'en', theme: 'light', cats: [{ id: 'c0', name: 'Ideas' }],
  notes: [{ id: 'n1', cat: 'c0', title: 'Secret plans', html: '<p>under the mattress</p>', ts: 5 }], todos: [] }

describe('sealed record format', () => {
  // The Base64 of the ciphertext is written by a worker, or by the page without one.
  for (const [how, init] of [
    ['', undefined],
    [', made without workers', () => { window.Worker = function () { throw new Error('no workers here') } }],
  ]) {
  it(`is opened with the PIN by independent code, fields in order, a fresh IV per write${how}`, async () => {
    const page = await h.open({ storage: { plumo: plainDb }, init })
    assert.equal(await protect(page, '04321'), true)
    await page.evaluate(() => flush())
    const first = await stored(page)
    assert.deepEqual(Object.keys(JSON.parse(first)), ['sealed', 's', 'it', 'ty', 'iv', 'c'])
    const rec = JSON.parse(first)
    assert.equal(rec.sealed, 1)
    assert.equal(rec.it, 600000)
    assert.equal(rec.ty, 'pin')
    assert.equal(Buffer.from(rec.s, 'base64').length, 16)
    assert.equal(Buffer.from(rec.iv, 'base64').length, 12)
    assert.ok(!first.includes('Secret plans') && !first.includes('mattress'))

    const inside = openRecord(first, '04321')
    assert.equal(inside.notes[0].title, 'Secret plans')
    assert.equal(inside.lk.s, rec.s)
    assert.equal(inside.lk.v, derive('04321', Buffer.from(rec.s, 'base64'), 600000).ver, 'verifier is the second half')
    assert.ok(!('v' in rec), 'the verifier stays inside the ciphertext')
    assert.deepEqual(JSON.parse(await stored(page, 'plumo_pref')), { lang: 'en', theme: 'light' })

    await page.evaluate(() => { save(); return flush() })
    const second = JSON.parse(await stored(page))
    assert.notEqual(second.iv, rec.iv)
    assert.notEqual(second.c, rec.c)
    assert.equal(second.s, rec.s)
    assert.deepEqual(openRecord(JSON.stringify(second), '04321').notes, inside.notes)
    assert.equal(await page.evaluate(() => readStore('plumo')), JSON.stringify(second), 'the kept text is the stored one')
    assert.deepEqual(page.errors, [])
    await page.context().close()
  })
  }

  it('is made by independent code and opened on the lock screen with the PIN', async () => {
    const fonts = { families: ['Zeta Sans'], resolved: { Arial: 'Liberation Sans' } }
    const page = await h.open({ storage: { plumo: sealRecord(plainDb, '13579'), plumo_pref: { lang: 'fr', theme: 'dark' } },
      host: { answers: { font_families: fonts } } })
    await page.waitForSelector('#lock input[inputmode=numeric][maxlength="5"]')
    assert.equal(await page.textContent('#lock p'), 'Entrez votre code PIN ou mot de passe')
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark')
    await page.fill('#lock input', '13579')
    await page.waitForSelector('#lock', { state: 'detached' })
    assert.equal(await page.evaluate(() => db.notes[0].title), 'Secret plans')
    assert.match(await page.textContent('#items'), /Secret plans/)
    // The font list, asked of the host only now, is filled from its answer.
    await page.waitForFunction(() => [...document.querySelectorAll('#font option')].map(o => o.textContent).join() === 'Arial,Zeta Sans')
    assert.deepEqual(page.errors, [])
    await page.context().close()
  })

  it('takes one altered byte of the ciphertext as a wrong attempt', async () => {
    const rec = JSON.parse(sealRecord(plainDb, 'correct horse', { ty: 'pw' }))
    const c = Buffer.from(rec.c, 'base64')
    c[3] ^= 1
    rec.c = c.toString('base64')
    const page = await h.open({ storage: { plumo: rec } })
    await page.fill('#lock input', 'correct horse')
    await page.press('#lock input', 'Enter')
    await page.waitForFunction(() => document.querySelector('#lock .msg').textContent === 'Wrong PIN / password')
    assert.equal(await page.inputValue('#lock input'), '')
    assert.equal(await page.evaluate(() => db.notes.length), 0)
    await page.context().close()
  })
})

describe('under the lock screen', () => {
  it('writes nothing, shows nothing of the database and calls only the boot commands', async () => {
    const record = sealRecord({ ...plainDb, todos: [{ id: 't1', text: 'Buy a safe', due: '', done: false }] }, '13579')
    const page = await h.open({ storage: { plumo: record, plumo_pref: { lang: 'en', theme: 'light' } } })
    await page.waitForSelector('#lock')
    // Whatever the user reaches under the screen saves nothing.
    await page.evaluate(() => { save(); document.querySelector('#theme').click(); return flush() })
    await page.reload()
    await page.waitForSelector('#lock')
    assert.equal(await stored(page), record, 'byte-identical')
    assert.deepEqual(JSON.parse(await stored(page, 'plumo_pref')), { lang: 'en', theme: 'light' })
    const text = await page.evaluate(() => document.body.innerText + document.body.innerHTML)
    for (const s of ['Secret plans', 'mattress', 'Buy a safe', 'Ideas']) assert.ok(!text.includes(s), s)
    const calls = await page.evaluate(() => window.__host.calls.map(c => c[0]))
    const allowed = ['listen', 'take_open_file', 'share_stop', 'notification.isPermissionGranted', 'notification.requestPermission']
    assert.deepEqual(calls.filter(c => !allowed.includes(c)), [])
    assert.equal(await page.evaluate(() => document.querySelector('aside').inert), true)
    await page.context().close()
  })
})

describe('sealed writes', () => {
  it('coalesce a burst of saves into one write after the quiet period', async () => {
    const page = await h.open({ storage: { plumo: plainDb } })
    await protect(page, '24680')
    await page.evaluate(() => flush())
    const writes = await page.evaluate(async () => {
      const seen = []
      const base = writeStore
      window.writeStore = (k, v) => { seen.push(k); return base(k, v) }
      // One burst, as typing makes: a save per keystroke.
      for (let i = 0; i < 10; i++) { db.notes[0].title = 'T' + i; save() }
      await new Promise(r => setTimeout(r, 400))
      await flush()
      return seen
    })
    assert.equal(writes.filter(k => k === 'plumo').length, 1)
    assert.equal(writes.filter(k => k === 'plumo_pref').length, 10, 'preferences at every save')
    assert.equal(openRecord(await stored(page), '24680').notes[0].title, 'T9')
    await page.context().close()
  })

  it('keeps a keystroke made during a slow write and never lands an older record last', async () => {
    const page = await h.open({ storage: { plumo: plainDb } })
    await protect(page, '24680')
    await page.evaluate(() => flush())
    await page.evaluate(() => {
      // The first sealed write is slow; the one after it is quick.
      const base = writeStore
      let n = 0
      window.writeStore = (k, v) => k === 'plumo' && n++ === 0
        ? new Promise(r => setTimeout(r, 300)).then(() => base(k, v))
        : base(k, v)
    })
    await page.evaluate(() => window.newNote())
    await page.fill('#ttl', 'first')
    await page.waitForTimeout(200) // the slow write has started
    await page.type('#ttl', ' and more')
    // Quit's flush resolves once the newest database is stored.
    await page.evaluate(() => window.__PLUMO_FLUSH__())
    await page.waitForTimeout(400)
    const inside = openRecord(await stored(page), '24680')
    assert.ok(inside.notes.some(n => n.title === 'first and more'))
    await page.context().close()
  })

  it('resolves the host flush only after the pending sealed record is stored', async () => {
    const page = await h.open({ storage: { plumo: plainDb } })
    await protect(page, '24680')
    const title = await page.evaluate(async () => {
      db.notes[0].title = 'Before quit'
      save()
      await window.__PLUMO_FLUSH__()
      return window.readStore('plumo')
    })
    assert.equal(openRecord(title, '24680').notes[0].title, 'Before quit')
    await page.context().close()
  })
})
