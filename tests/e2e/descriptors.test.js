// The program under the usual desktop limit of 1 024 open files: a page that
// asks for far more reads at once than it has descriptors for gets every answer
// (the bytes, or a clear refusal) and keeps its web process.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { startDesktop } from './harness.mjs'

const TOO_MANY = 'Too many files open at once'

describe('descriptor budget', () => {
  let desktop, app, page, files
  before(async () => {
    desktop = await startDesktop()
    files = join(desktop.home, 'files')
    mkdirSync(files)
    app = await desktop.launch([], { nofile: 1024 })
    page = await app.connect()
    await page.waitForBoot()
  })
  after(async () => { await desktop?.close() })

  it('answers 1 100 reads at once with the bytes or the clear refusal, and the page keeps working', async () => {
    writeFileSync(join(files, 'book.pdf'), Buffer.alloc(64 * 1024, 5))
    const before = await page.run(() => performance.timeOrigin)
    const r = await page.run(async (path, n) => {
      const tr = window.__PLUMO__
      const answers = await Promise.all(Array.from({ length: n },
        () => tr.invoke('read_file', { path }).then(b => b.byteLength, e => String(e))))
      const counts = new Map()
      for (const a of answers) counts.set(a, (counts.get(a) || 0) + 1)
      return [...counts]
    }, join(files, 'book.pdf'), 1100).catch(e => { throw new Error(e.message + '\nplumo said: ' + app.stderr) })
    const counts = new Map(r)
    assert.equal([...counts.values()].reduce((a, b) => a + b, 0), 1100)
    assert.deepEqual([...counts.keys()].filter(k => k !== 64 * 1024 && k !== TOO_MANY), [], JSON.stringify(r))
    assert.ok(counts.get(64 * 1024) > 0, JSON.stringify(r))
    // The same page (no reload after a lost web process), still reading and writing.
    const after = await page.run(async path => {
      const tr = window.__PLUMO__
      const got = new Uint8Array(await tr.invoke('read_file', { path }))
      const written = await tr.invoke('backup_write', { name: 'Plumo-20250101-0930.plmo', data: got })
      return { origin: performance.timeOrigin, size: got.length, first: got[0], written: typeof written }
    }, join(files, 'book.pdf'))
    assert.deepEqual(after, { origin: before, size: 64 * 1024, first: 5, written: 'string' })
    assert.doesNotMatch(app.stderr, /CRITICAL|assertion/)
  })
})
