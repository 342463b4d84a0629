// Reminders on the page clock: the book being read every 8 hours (never at 0 %
// or 100 %, never over an open book), writing after 3 idle days, and the
// times advancing with notifications off.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { setup } from './harness.mjs'
import { stored } from './sealed-node.mjs'

/* global db */

let h
before(async () => { h = await setup() })
after(async () => { await h.close() })

const T0 = new Date('2026-05-04T09:30:00+02:00').getTime()
const HOUR = 3600000
const DAY = 24 * HOUR
const shelf = (name, max) => ({ id: 'b-' + name, path: '/books/' + name + '.pdf', name, total: 200, max, page: 1 })
const fresh = { created: T0 - DAY, notes: [{ id: 'n1', cat: 'c0', title: 'Today', html: '', ts: T0 - HOUR }] }
const idle = { created: T0 - 10 * DAY, notes: [{ id: 'n1', cat: 'c0', title: 'Old', html: '', ts: T0 - 4 * DAY }] }

// The clock stands still from the first script on: the 20 s start-up delay ends
// exactly where the test's steps put it.
function openAt(stor) {
  const data = { lang: 'en', theme: 'light', cats: [{ id: 'c0', name: 'Ideas' }], todos: [], notes: [], ...stor }
  return h.open({ storage: { plumo: data }, clock: T0, paused: true })
}
const sent = page => page.evaluate(() => window.__host.notifications.map(n => n.body))
// Steps of 30 minutes: each fires the reminder timer once.
async function halfHours(page, n) {
  for (let i = 0; i < n; i++) await page.clock.fastForward(30 * 60000)
}

describe('reminders', () => {
  it('reminds of the book being read at 20 s, then not before 8 hours have passed', async () => {
    const page = await openAt({ ...fresh, lib: { books: [shelf('Done', 200), shelf('Sea', 80), shelf('Tide', 10)], secs: 0 } })
    await page.clock.fastForward(19000)
    assert.deepEqual(await sent(page), [])
    await page.clock.fastForward(2000)
    await page.waitForFunction(() => window.__host.notifications.length === 1)
    assert.deepEqual(await sent(page), ['📖 Keep reading “Sea” — 40% done. Finish it!'])
    assert.equal(await page.textContent('#toast'), '📖 Keep reading “Sea” — 40% done. Finish it!')
    assert.equal(JSON.parse(await stored(page)).nt.bk, await page.evaluate(() => db.nt.bk))
    await halfHours(page, 15)
    assert.equal((await sent(page)).length, 1, '7.5 hours later')
    await halfHours(page, 2)
    assert.equal((await sent(page)).length, 2, 'past 8 hours')
    await page.context().close()
  })

  it('never reminds of a book at 0 % or 100 %, nor while a book is open', async () => {
    for (const books of [[shelf('Start', 0)], [shelf('Done', 200)], [shelf('Done', 200), shelf('Start', 0)]]) {
      const page = await openAt({ ...fresh, lib: { books, secs: 0 } })
      await halfHours(page, 1)
      assert.deepEqual(await sent(page), [], books.map(b => b.name).join())
      await page.context().close()
    }
    const page = await openAt({ ...fresh, lib: { books: [shelf('Sea', 80)], secs: 0 } })
    await page.evaluate('book = db.lib.books[0]')
    await halfHours(page, 1)
    assert.deepEqual(await sent(page), [])
    await page.context().close()
  })

  it('asks to write after 3 idle days, then not before 3 more days', async () => {
    const page = await openAt(idle)
    await page.clock.fastForward(21000)
    await page.waitForFunction(() => window.__host.notifications.length === 1)
    assert.deepEqual(await sent(page), ['✍️ Plumo is missing you, write a new idea now ✍️'])
    await halfHours(page, 24)
    assert.equal((await sent(page)).length, 1, 'half a day later')
    await page.context().close()

    for (const stor of [fresh, { created: T0 - DAY, notes: [] }, { ...idle, nt: { off: false, bk: 0, idle: T0 - 2 * DAY } }]) {
      const p = await openAt(stor)
      await halfHours(p, 1)
      assert.deepEqual(await sent(p), [], JSON.stringify(stor))
      await p.context().close()
    }
  })

  it('with notifications off shows nothing and still advances the times', async () => {
    const page = await openAt({ ...idle, nt: { off: true }, lib: { books: [shelf('Sea', 80)], secs: 0 } })
    await page.clock.fastForward(21000)
    await page.waitForFunction(() => db.nt.bk > 0 && db.nt.idle > 0)
    assert.deepEqual(await sent(page), [])
    assert.equal(await page.evaluate(() => document.getElementById('toast').hidden), true)
    await page.evaluate(() => { db.nt.off = false })
    await halfHours(page, 2)
    assert.deepEqual(await sent(page), [], 'no backlog once turned on')
    await page.context().close()
  })
})
