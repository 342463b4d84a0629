// The byte channel in the real program: the web process module that moves bulk
// bytes as sealed memfds. A 100 MB round trip checked with Node's own hash,
// buffers the page can write and hand to a worker, hostile calls from page
// script, and a program that refuses to start without its module.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { createHash, randomBytes } from 'node:crypto'
import { spawn } from 'node:child_process'
import { join } from 'node:path'
import { startDesktop, BIN } from './harness.mjs'

const sha = bytes => createHash('sha256').update(bytes).digest('hex')

describe('byte channel', () => {
  let desktop, page, files
  before(async () => {
    desktop = await startDesktop()
    files = join(desktop.home, 'files')
    mkdirSync(files)
    const app = await desktop.launch([])
    page = await app.connect()
    await page.waitForBoot()
  })
  after(async () => { await desktop?.close() })

  it('carries 100 MB host -> page -> host byte for byte', async () => {
    const book = randomBytes(100 * 1024 * 1024)
    writeFileSync(join(files, 'big.pdf'), book)
    const r = await page.run(async path => {
      const tr = window.__PLUMO__
      const got = await tr.invoke('read_file', { path })
      const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', got))
      const written = await tr.invoke('backup_write', { name: 'Plumo-20250101-0930.plmo', data: new Uint8Array(got) })
      return {
        buffer: got instanceof ArrayBuffer,
        size: got.byteLength,
        sha: Array.from(digest, x => x.toString(16).padStart(2, '0')).join(''),
        written,
      }
    }, join(files, 'big.pdf'))
    assert.deepEqual({ ...r, written: undefined },
      { buffer: true, size: book.length, sha: sha(book), written: undefined })
    assert.equal(r.written, join(desktop.home, 'Documents', 'Plumo Backups', 'Plumo-20250101-0930.plmo'))
    assert.equal(sha(readFileSync(r.written)), sha(book))
  })

  it('hands the page a buffer of its own: writable, transferable, and as long as the file', async () => {
    writeFileSync(join(files, 'small.epub'), Buffer.from([1, 2, 3, 4, 5]))
    writeFileSync(join(files, 'empty.pdf'), '')
    const r = await page.run(async (small, empty) => {
      const tr = window.__PLUMO__
      const got = await tr.invoke('read_file', { path: small })
      new Uint8Array(got)[0] = 9
      const again = new Uint8Array(await tr.invoke('read_file', { path: small }))
      // As PDF.js sends a book to its worker: the buffer moves, detached here.
      const worker = new Worker(URL.createObjectURL(new Blob(
        ['onmessage = e => postMessage(Array.from(new Uint8Array(e.data)))'], { type: 'text/javascript' })))
      const echoed = await new Promise((resolve, reject) => {
        worker.onmessage = e => resolve(e.data)
        worker.onerror = e => reject(e.message)
        worker.postMessage(got, [got])
      }).finally(() => worker.terminate())
      const none = await tr.invoke('read_file', { path: empty })
      return { again: Array.from(again), echoed, none: [none instanceof ArrayBuffer, none.byteLength] }
    }, join(files, 'small.epub'), join(files, 'empty.pdf'))
    assert.deepEqual(r, { again: [1, 2, 3, 4, 5], echoed: [9, 2, 3, 4, 5], none: [true, 0] })
  })

  it('keeps the native entry from page script and refuses forged or oversized transfers', async () => {
    const r = await page.run(async () => {
      const text = p => p.then(() => 'resolved', e => e)
      // A same-origin frame the page made: its window is the page's to read at once.
      const frame = document.createElement('iframe')
      document.body.append(frame)
      const inFrame = typeof frame.contentWindow.__plumoBytes
      frame.remove()
      const tr = window.__PLUMO__
      return {
        global: typeof window.__plumoBytes,
        named: Object.getOwnPropertyNames(window).includes('__plumoBytes') || '__plumoBytes' in window,
        inFrame,
        forged: await text(tr.invoke('backup_write', { name: 'Plumo-forged.plmo', data: { $bytes: 'f'.repeat(32) } })),
        oversized: await text(tr.invoke('backup_write', { name: 'Plumo-big.plmo', data: new Uint8Array(2 ** 30 + 1) })),
        after: await tr.invoke('backup_write', { name: 'Plumo-after.plmo', data: new Uint8Array(4096).fill(7) }),
      }
    })
    assert.deepEqual({ ...r, after: undefined }, {
      global: 'undefined',
      named: false,
      inFrame: 'undefined',
      forged: 'invalid args `data` for command `backup_write`: unknown or expired byte upload',
      oversized: 'too many bytes for one transfer (the limit is 1024 MiB)',
      after: undefined,
    })
    assert.deepEqual(readFileSync(r.after), Buffer.alloc(4096, 7))
  })

  it('refuses to start without its web process module', async () => {
    // The program alone in a folder: no module beside it, none under ../lib. No
    // instance runs, so this one is the first and must start or say why not.
    await desktop.stopApps()
    const bin = join(desktop.dir, 'alone', 'bin')
    mkdirSync(bin, { recursive: true })
    copyFileSync(BIN, join(bin, 'plumo'))
    const child = spawn(join(bin, 'plumo'), [], { env: desktop.env, stdio: ['ignore', 'pipe', 'pipe'] })
    let stderr = ''
    child.stderr.on('data', d => { stderr += d })
    const killer = setTimeout(() => child.kill('SIGKILL'), 20000)
    const code = await new Promise(r => child.on('exit', code => r(code)))
    clearTimeout(killer)
    assert.notEqual(code, 0)
    assert.match(stderr, /^Plumo failed to start: its web process module plumo-bytes\.so is missing$/m)
  })
})
