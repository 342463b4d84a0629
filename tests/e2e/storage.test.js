// The record store in the real web view: a large note survives Quit and a new
// start, and a kill in the middle of a burst of writes leaves a readable
// database holding at least every write that had been reported stored.
import { describe, it, before, after, afterEach } from 'node:test'
import assert from 'node:assert/strict'
/* global db, newNote, touch, writeDb, readStore, RECORDS */
import { startDesktop, sleep, waitUntil } from './harness.mjs'

async function quit(desktop, app) {
  assert.deepEqual(await desktop.clickTray('Quit'), { clicked: 'Quit' })
  return app.exited
}

async function started(desktop) {
  const app = await desktop.launch([])
  const page = await app.connect()
  await page.waitForBoot()
  return { app, page }
}

// Fills the open note with `count` pictures of `size` base64 characters; returns
// the note's length and a checksum of its markup (computed in the page: the
// markup is too large to carry over WebDriver).
function fillNote(count, size) {
  const abc = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'
  let x = 12345
  const pics = []
  for (let p = 0; p < count; p++) {
    const chars = new Array(size)
    for (let i = 0; i < size; i++) { x = (x * 1103515245 + 12345) >>> 0; chars[i] = abc[x >>> 26] }
    pics.push(`<p><img src="data:image/jpeg;base64,${chars.join('')}"></p>`)
  }
  document.getElementById('ed').innerHTML = pics.join('')
  touch()
  return window.noteSum()
}

function defineNoteSum() {
  window.noteSum = () => {
    const html = db.notes[0] ? db.notes[0].html : ''
    let h = 0x811c9dc5
    for (let i = 0; i < html.length; i++) h = Math.imul(h ^ html.charCodeAt(i), 16777619) >>> 0
    return [html.length, h]
  }
}

describe('record store on the real program', () => {
  let desktop
  before(async () => { desktop = await startDesktop() })
  after(async () => { await desktop?.close() })
  afterEach(async () => { await desktop?.stopApps() })

  it('keeps a note of 40 pictures (about 20 MB) across Quit and a new start', async () => {
    const first = await started(desktop)
    await first.page.run(defineNoteSum)
    await first.page.run(() => newNote())
    const made = await first.page.run(fillNote, 40, 500000)
    assert.ok(made[0] > 20e6, 'a note past 20 MB: ' + made[0])
    // Straight to Quit: the write may still be running; Quit waits for it.
    assert.deepEqual(await quit(desktop, first.app), { code: 0, signal: null })

    const again = await started(desktop)
    await again.page.run(defineNoteSum)
    assert.deepEqual(await again.page.run(() => window.noteSum()), made)
    assert.equal(await again.page.run(() => document.getElementById('notice').hidden), true)
    assert.deepEqual(await quit(desktop, again.app), { code: 0, signal: null })
  })

  it('leaves a readable database after kill -9 in the middle of a burst of writes', async () => {
    const first = await started(desktop)
    await first.page.run(defineNoteSum)
    // A database of its own, whatever an earlier test left.
    await first.page.run(() => { db.notes.length = 0; newNote() })
    await first.page.run(fillNote, 5, 400000)
    await first.page.run(() => {
      window.__stored = -1
      let i = 0
      window.__burst = setInterval(() => {
        const n = i++
        const title = document.getElementById('ttl')
        title.value = 'burst ' + n
        title.dispatchEvent(new Event('input', { bubbles: true }))
        // Whatever the store holds once a write is reported done is stored for good.
        writeDb().then(() => {
          const kept = Number(/^burst (\d+)$/.exec(JSON.parse(readStore('plumo')).notes[0].title)?.[1])
          if (kept > window.__stored) window.__stored = kept
        })
      }, 50)
    })
    // Killed while writes are still coming, once some are known stored.
    await waitUntil(() => first.page.run(() => window.__stored >= 0), { timeout: 120000, what: 'a write of the burst to be stored' })
    await sleep(300)
    const stored = await first.page.run(() => window.__stored)
    first.app.proc.kill('SIGKILL')
    await first.app.exited

    const again = await started(desktop)
    const r = await again.page.run(() => {
      let readable = true
      try { JSON.parse(readStore('plumo')) } catch { readable = false }
      return { readable, title: db.notes[0] && db.notes[0].title, copies: [...RECORDS.keys()].filter(k => k.startsWith('plumo_broken_')).length }
    })
    assert.equal(r.readable, true)
    assert.equal(r.copies, 0, 'nothing was taken for an unreadable record')
    const n = Number(/^burst (\d+)$/.exec(r.title)?.[1])
    assert.ok(n >= stored, `the database holds burst ${n}, at least the last reported stored (${stored})`)
    assert.deepEqual(await quit(desktop, again.app), { code: 0, signal: null })
  })
})
