// The database and preferences records: first start, damaged and sealed
// records, what a save writes, and how a failing store is reported.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { setup, stored } from './harness.mjs'

// Page globals used inside page.evaluate callbacks.
/* global db, FRESH, SEALED, PREF, save, writeDb, fd, fdt, p2, uid, readStore, RECORDS, recordsSettled, recordText */

let h
before(async () => { h = await setup() })
after(async () => { await h.close() })

const toastText = page => page.evaluate(() => { const el = document.getElementById('toast'); return el.hidden ? null : el.textContent })

describe('first start', () => {
  const rows = [
    { locale: 'fr-CA', lang: 'fr', names: ['Prompts', 'Idées d’apps', 'Livres à lire', 'Films à voir'] },
    { locale: 'en-GB', lang: 'en', names: ['Prompts', 'App ideas', 'Books to read', 'Movies to watch'] },
    { locale: 'de-DE', lang: 'en', names: ['Prompts', 'App ideas', 'Books to read', 'Movies to watch'] },
  ]
  for (const row of rows) {
    it(`follows the system language ${row.locale}`, async () => {
      const page = await h.open({ locale: row.locale, tour: true })
      const s = await page.evaluate(() => ({ lang: db.lang, theme: db.theme, cats: db.cats, FRESH, SEALED, stored: readStore('plumo') }))
      assert.equal(s.lang, row.lang)
      assert.equal(s.theme, 'light')
      assert.deepEqual(s.cats, row.names.map((name, i) => ({ id: 'c' + i, name })))
      assert.equal(s.FRESH, true)
      assert.equal(s.SEALED, false)
      // Nothing else writes it at load: the first write is the tutorial's, as it opens.
      const rec = JSON.parse(s.stored)
      assert.deepEqual([rec.tour, rec.lang, rec.cats], [1, s.lang, s.cats])
      assert.deepEqual(page.errors, [])
      await page.context().close()
    })
  }

  it('keeps the default category names when the language changes later', async () => {
    const page = await h.open({ locale: 'en-GB' })
    await page.click('#lang')
    assert.deepEqual(await page.evaluate(() => [db.lang, db.cats[1].name]), ['fr', 'App ideas'])
    await page.context().close()
  })
})

describe('damaged record', () => {
  it('keeps an unreadable record aside, tells once and starts with the defaults', async () => {
    const page = await h.open({ storage: { plumo: '{' }, tour: true })
    const s = await page.evaluate(async () => {
      await window.__PLUMO_FLUSH__()
      return { FRESH, cats: db.cats.length, notes: db.notes.length, kept: [...RECORDS.keys()].filter(k => k.startsWith('plumo_broken_')).sort().map(k => RECORDS.get(k)) }
    })
    assert.equal(s.FRESH, false, 'no restore is offered')
    assert.equal(s.cats, 4)
    assert.equal(s.notes, 0)
    assert.deepEqual(s.kept, ['{'])
    assert.match(await toastText(page), /could not be read/)
    // The new database has not seen the tutorial: its save, made once the copy is kept, is the first.
    assert.equal(await page.evaluate(() => document.querySelector('#dlg[open] small')?.textContent), '1/5')
    assert.equal(JSON.parse(await stored(page, 'plumo')).tour, 1)

    // Another start: the copy is not made again and not announced again.
    await page.reload()
    assert.equal(await page.evaluate(async () => { await window.__PLUMO_FLUSH__(); return [...RECORDS.keys()].filter(k => k.startsWith('plumo_broken_')).sort().map(k => RECORDS.get(k)).length }), 1)
    assert.equal(await toastText(page), null)

    await page.click('#theme')
    assert.equal(JSON.parse(await stored(page, 'plumo')).theme, 'dark')
    assert.deepEqual(page.errors, [])
    await page.context().close()
  })

  it('never overwrites an earlier kept copy', async () => {
    const page = await h.open({ storage: { plumo: '[1,', plumo_broken_5: 'older' } })
    const kept = await page.evaluate(async () => { await window.__PLUMO_FLUSH__(); return [...RECORDS.keys()].filter(k => k.startsWith('plumo_broken_')).sort().map(k => RECORDS.get(k)) })
    assert.deepEqual(kept.sort(), ['[1,', 'older'])
    await page.context().close()
  })

  it('treats a record that is not an object as unreadable', async () => {
    const page = await h.open({ storage: { plumo: '42' } })
    assert.deepEqual(await page.evaluate(() => [db.cats.length, Array.isArray(db.notes)]), [4, true])
    assert.deepEqual(page.errors, [])
    await page.context().close()
  })
})

describe('sealed record', () => {
  it('starts on a placeholder in the start-up language and light theme without preferences', async () => {
    const sealed = { sealed: 1, s: 'AA==', it: 600000, ty: 'pin', iv: 'AA==', c: 'AA==' }
    const page = await h.open({ locale: 'fr-CA', storage: { plumo: sealed } })
    const s = await page.evaluate(() => ({ SEALED, FRESH, db: JSON.parse(JSON.stringify(db)), theme: document.documentElement.dataset.theme }))
    assert.equal(s.SEALED, true)
    assert.equal(s.FRESH, false)
    assert.deepEqual(s.db, { lang: 'fr', theme: 'light', cats: [], notes: [], todos: [], tour: 1, lib: { books: [], secs: 0, view: 'flow' } })
    assert.equal(s.theme, 'light')
    // Nothing may replace the sealed record with the placeholder.
    await page.evaluate(() => { save(); return window.__PLUMO_FLUSH__() })
    assert.deepEqual(JSON.parse(await stored(page, 'plumo')), sealed)
    await page.context().close()
  })

  it('takes language and theme from the preferences record', async () => {
    const page = await h.open({ storage: { plumo: { sealed: 1 }, plumo_pref: { lang: 'fr', theme: 'dark' } } })
    assert.deepEqual(await page.evaluate(() => [db.lang, db.theme, document.documentElement.dataset.theme]), ['fr', 'dark', 'dark'])
    await page.context().close()
  })
})

// A fresh start on a stopped clock, so that delayed writes run only when the test says.
async function openPaused() {
  const T0 = Date.parse('2024-03-05T09:00:00Z')
  const page = await h.open({ clock: T0 })
  await page.clock.pauseAt(T0 + 10000)
  return page
}

describe('saving', () => {
  it('writes the preferences record without priv until it is set', async () => {
    const page = await h.open({})
    await page.click('#theme')
    assert.equal(await stored(page, 'plumo_pref'), '{"lang":"en","theme":"dark"}')
    await page.evaluate(async () => { PREF.priv = 0; db.theme = 'light'; await window.__PLUMO_FLUSH__(); await writeDb() })
    assert.equal(await stored(page, 'plumo_pref'), '{"lang":"en","theme":"light","priv":0}')
    await page.context().close()
  })

  it('ignores unreadable preferences', async () => {
    const page = await h.open({ storage: { plumo_pref: 'nope' } })
    assert.deepEqual(await page.evaluate(() => [PREF, db.lang]), [{}, 'en'])
    await page.context().close()
  })

  it('coalesces a burst of saves into one later write, at most 1 s late, and flushes on demand', async () => {
    const page = await openPaused()
    await page.evaluate(() => {
      window.__writes = []
      const write = window.writeRecord
      window.writeRecord = (k, v) => { if (k === 'plumo') window.__writes.push(JSON.parse(recordText(v)).theme); return write(k, v) }
      window.__theme = t => { db.theme = t; save() }
    })
    const writes = () => page.evaluate(async () => { await recordsSettled(); return window.__writes.splice(0) })
    const theme = t => page.evaluate(t => window.__theme(t), t)
    for (const t of ['a', 'b', 'c']) await theme(t)
    assert.deepEqual(await writes(), ['a'], 'a lone save writes at once')
    await page.clock.runFor(149)
    assert.deepEqual(await writes(), [])
    await page.clock.runFor(1)
    assert.deepEqual(await writes(), ['c'], 'the rest of the burst 150 ms after the last save')

    // Saving every 100 ms never leaves the record more than 1 s behind.
    await page.clock.runFor(1000)
    await theme('s0')
    assert.deepEqual(await writes(), ['s0'])
    for (let i = 1; i <= 12; i++) {
      await page.clock.runFor(100)
      await theme('s' + i)
    }
    assert.deepEqual(await writes(), ['s10'], 'written 1 s after the first deferred save')

    await theme('e')
    await page.evaluate(() => window.__PLUMO_FLUSH__())
    assert.deepEqual(await writes(), ['e'])
    await page.clock.runFor(1000)
    assert.deepEqual(await writes(), [], 'nothing is left pending after a flush')
    await page.context().close()
  })

  it('writes a pending change when the page is hidden or left', async () => {
    const page = await h.open({})
    const r = await page.evaluate(async () => {
      const theme = async () => { await recordsSettled(); return JSON.parse(readStore('plumo')).theme }
      save()
      await recordsSettled()
      db.theme = 'hidden'; save()
      const pending = await theme()
      Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true })
      document.dispatchEvent(new Event('visibilitychange'))
      const onHide = await theme()
      db.theme = 'left'; save()
      window.dispatchEvent(new PageTransitionEvent('pagehide'))
      return [pending, onHide, await theme()]
    })
    assert.deepEqual(r, ['light', 'hidden', 'left'])
    await page.context().close()
  })

  it('writes a deferred change of a plain record whatever fields it carries', async () => {
    const page = await openPaused()
    await page.evaluate(() => {
      save()
      db.theme = 'dark'; save()
      db.lk = { s: 'x', it: 1, v: 'y', ty: 'pin' }
    })
    await page.clock.runFor(1000)
    const r = await page.evaluate(async () => { await recordsSettled(); return JSON.parse(readStore('plumo')) })
    assert.equal(r.theme, 'dark')
    assert.equal(r.lk.ty, 'pin')
    await page.context().close()
  })

  it('reports a full store with "Storage error" and a lasting notice until a save goes through', async () => {
    const page = await h.open({})
    await page.evaluate(() => {
      window.__put = IDBObjectStore.prototype.put
      IDBObjectStore.prototype.put = () => { throw new DOMException('full', 'QuotaExceededError') }
    })
    await page.click('#new')
    await page.waitForFunction(() => !document.getElementById('notice').hidden)
    assert.equal(await toastText(page), 'Storage error')
    assert.match(await page.textContent('#notice'), /disk is full/)
    assert.equal(await page.evaluate(() => db.notes.length), 1)
    // The notice outlives the toast and follows the language.
    await page.click('#lang')
    assert.match(await page.textContent('#notice'), /disque est plein/)
    await page.evaluate(() => { IDBObjectStore.prototype.put = window.__put })
    await page.click('#notice [data-nt="retry"]')
    await page.waitForFunction(() => document.getElementById('notice').hidden)
    assert.equal(JSON.parse(await stored(page, 'plumo')).notes.length, 1, 'the next save writes the whole record')
    assert.deepEqual(page.errors, [])
    await page.context().close()
  })
})

describe('helpers', () => {
  it('formats dates the same in both languages', async () => {
    const page = await h.open({ timezone: 'Europe/Paris' })
    const r = await page.evaluate(() => {
      const at = new Date(2024, 2, 5, 9, 7).getTime()
      const a = [fd(at), fdt(at), p2(5), p2(12), p2(0)]
      db.lang = 'fr'
      return [...a, fdt(new Date(2009, 11, 31, 23, 59).getTime())]
    })
    assert.deepEqual(r, ['05/03/24', '05/03/24 09:07', '05', '12', '00', '31/12/09 23:59'])
    await page.context().close()
  })

  it('makes ids from the time in base 36 with a short random tail', async () => {
    const page = await h.open({})
    const r = await page.evaluate(() => {
      const before = Date.now()
      const ids = Array.from({ length: 200 }, () => uid())
      const after = Date.now()
      // The time part has the length of the time's own base-36 text; the tail is at most 3 more.
      const len = after.toString(36).length
      const times = ids.map(id => parseInt(id.slice(0, len), 36))
      return {
        ok: ids.every(id => /^[0-9a-z]+$/.test(id) && id.length > len && id.length <= len + 3),
        inTime: times.every(t => t >= before && t <= after), unique: new Set(ids).size,
      }
    })
    assert.ok(r.ok)
    assert.ok(r.inTime, 'the head is the time of making, in base 36')
    assert.ok(r.unique > 190, 'ids of the same millisecond differ by their tail')
    await page.context().close()
  })
})
