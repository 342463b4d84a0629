// Backup files made by python3 (tests/fixtures/plmo/make.py): the page restores
// the good ones and refuses the damaged ones, and what comes in is cleaned.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { createGzip } from 'node:zlib'
import { setup, ROOT } from './harness.mjs'
import { restoreBytes } from './backup-node.mjs'
import { stored } from './sealed-node.mjs'

/* global db, readBackup */

let h
before(async () => { h = await setup() })
after(async () => { await h.close() })

const fixture = name => readFileSync(join(ROOT, 'tests/fixtures/plmo', name))
const BAD = 'Cannot read this backup (wrong passphrase or corrupted file)'
const DONE = '✓ Backup restored and merged with your current data'
const PASS = 'fixture passphrase'
const current = { lang: 'en', theme: 'light', cats: [{ id: 'c0', name: 'Ideas' }], notes: [], todos: [] }

// gzip of `size` zero bytes, made a chunk at a time.
function zeros(size) {
  return new Promise((resolve, reject) => {
    const z = createGzip({ level: 9 })
    const out = []
    z.on('data', d => out.push(d)).on('end', () => resolve(Buffer.concat(out))).on('error', reject)
    const chunk = Buffer.alloc(1 << 22)
    for (let n = 0; n < size; n += chunk.length) z.write(chunk)
    z.end()
  })
}

describe('backups made by python3', () => {
  for (const [file, pass] of [['plmo0-python.plmo'], ['plmo1-python.plmo', PASS]]) {
    it(`restores ${file}`, async () => {
      const page = await h.open({ storage: { plumo: current } })
      assert.equal(await restoreBytes(page, fixture(file), pass), DONE)
      const s = await page.evaluate(() => db)
      assert.deepEqual(s.notes.map(n => n.title), ['Écrit par Python ✓'])
      assert.deepEqual(s.cats.map(c => c.name), ['Ideas', 'Carnet Python'])
      assert.deepEqual(s.todos.map(k => k.due), ['2026-01-02T09:00'])
      assert.equal(s.vault[0].pw, 'secret')
      assert.equal(s.lib.books[0].page, 3)
      assert.equal(s.lang, 'en')
      assert.equal(JSON.parse(await stored(page)).notes.length, 1)
      await page.context().close()
    })
  }

  const refused = [
    ['plmo1-python.plmo', 'not the passphrase'],
    ['plmo1-truncated-tag.plmo', PASS],
    ['plmo0-other-app.plmo'],
  ]
  for (const [file, pass] of refused) {
    it(`refuses ${file}${pass === PASS ? '' : pass ? ' with a wrong passphrase' : ''} and changes nothing`, async () => {
      const page = await h.open({ storage: { plumo: current } })
      const before = await stored(page)
      assert.equal(await restoreBytes(page, fixture(file), pass), BAD)
      assert.equal(await stored(page), before)
      assert.deepEqual(await page.evaluate(() => db.notes), [])
      await page.context().close()
    })
  }

  it('cleans a hostile note and drops a cover that is not a picture', async () => {
    const page = await h.open({ storage: { plumo: current } })
    assert.equal(await restoreBytes(page, fixture('plmo0-hostile-note.plmo')), DONE)
    const s = await page.evaluate(() => ({ html: db.notes[0].html, cv: 'cv' in db.lib.books[0] }))
    assert.ok(!/onerror|<script|javascript:/i.test(s.html), s.html)
    assert.match(s.html, /text/)
    assert.equal(s.cv, false)
    await page.evaluate(() => window.open(db.notes[0].id))
    assert.equal(await page.evaluate(() => window.pwned), undefined)
    await page.context().close()
  })
})

describe('a backup that unpacks beyond any database', () => {
  it('is refused with bk_bad instead of filling the memory', async () => {
    const bomb = Buffer.concat([Buffer.from('PLMO0'), await zeros(260 * 1024 * 1024)])
    const page = await h.open({ storage: { plumo: current } })
    assert.equal(await restoreBytes(page, bomb), BAD)
    // Stopped by the size limit, not by reading a quarter gigabyte and failing later.
    const why = await page.evaluate(async b => {
      try { await readBackup(new Uint8Array(b)) } catch (e) { return e.message }
    }, [...bomb])
    assert.equal(why, 'backup too large')
    await page.context().close()
  })
})
