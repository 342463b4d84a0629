// The bridge and the host commands, end to end through the real program:
// JSON calls, bulk bytes through the byte channel, errors as plain texts, the
// app-only guard, and the shell services the page may use.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync, writeFileSync, readFileSync, existsSync } from 'node:fs'
import { createHash, randomBytes } from 'node:crypto'
import { execFile } from 'node:child_process'
import { promisify } from 'node:util'
import { join } from 'node:path'
import { pathToFileURL } from 'node:url'
import { startDesktop, waitUntil, sleep, BIN, APP_ID } from './harness.mjs'

const sha = bytes => createHash('sha256').update(bytes).digest('hex')
// A real HTTP client; only ever pointed at 127.0.0.1.
const curl = (...args) => promisify(execFile)('curl', ['-sS', '--max-time', '5', ...args],
  { encoding: 'buffer', maxBuffer: 1 << 24 })


describe('bridge', () => {
  let desktop, app, page, files
  before(async () => {
    desktop = await startDesktop({ portal: true })
    files = join(desktop.home, 'files')
    mkdirSync(files)
    app = await desktop.launch([])
    page = await app.connect()
    await page.waitForBoot()
  })
  after(async () => { await desktop?.close() })

  it('reads books and backups as raw octets and refuses other files', async () => {
    const book = randomBytes(4096)
    writeFileSync(join(files, 'Book.PDF'), book)
    writeFileSync(join(files, 'empty.pdf'), '')
    writeFileSync(join(files, 'notes.txt'), 'text')
    writeFileSync(join(files, '.pdf'), 'x')
    const read = path => page.run(async path => {
      const digest = async b => Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', b)),
        x => x.toString(16).padStart(2, '0')).join('')
      try {
        const r = await window.__PLUMO__.invoke('read_file', { path })
        return { buffer: r instanceof ArrayBuffer, size: r.byteLength, sha: await digest(r) }
      } catch (e) { return { error: e, type: typeof e } }
    }, path)
    assert.deepEqual(await read(join(files, 'Book.PDF')), { buffer: true, size: 4096, sha: sha(book) })
    assert.deepEqual(await read(join(files, 'empty.pdf')), { buffer: true, size: 0, sha: sha(Buffer.alloc(0)) })
    assert.deepEqual(await read(join(files, 'notes.txt')), { error: 'File type not allowed', type: 'string' })
    assert.deepEqual(await read(join(files, '.pdf')), { error: 'File type not allowed', type: 'string' })
    assert.deepEqual(await read(join(files, 'missing.epub')),
      { error: 'No such file or directory (os error 2)', type: 'string' })
  })

  it('moves 10 MB each way through the byte channel', async () => {
    const big = randomBytes(10 * 1024 * 1024)
    writeFileSync(join(files, 'big.epub'), big)
    const down = await page.run(async path => {
      const r = await window.__PLUMO__.invoke('read_file', { path })
      const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', r))
      return { size: r.byteLength, sha: Array.from(digest, x => x.toString(16).padStart(2, '0')).join('') }
    }, join(files, 'big.epub'))
    assert.deepEqual(down, { size: big.length, sha: sha(big) })

    // Page to host: a typed array, and a long plain list of numbers.
    const written = await page.run(async () => {
      const bytes = new Uint8Array(10 * 1024 * 1024)
      for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 31 + 7) & 255
      const list = Array.from({ length: 70000 }, (_, i) => i % 251)
      return [
        await window.__PLUMO__.invoke('backup_write', { name: 'Plumo-20250101-0930.plmo', data: bytes }),
        await window.__PLUMO__.invoke('backup_write', { name: 'Plumo-20250102-0800.plmo', data: list }),
        await window.__PLUMO__.invoke('backup_write', { name: 'Plumo-20250103-0800.plmo', data: [80, 76, 77, 79, 48] }),
      ]
    })
    const folder = join(desktop.home, 'Documents', 'Plumo Backups')
    assert.deepEqual(written, ['Plumo-20250101-0930.plmo', 'Plumo-20250102-0800.plmo', 'Plumo-20250103-0800.plmo']
      .map(n => join(folder, n)))
    const expected = Buffer.alloc(10 * 1024 * 1024)
    for (let i = 0; i < expected.length; i++) expected[i] = (i * 31 + 7) & 255
    assert.equal(sha(readFileSync(written[0])), sha(expected))
    assert.deepEqual([...readFileSync(written[1])], Array.from({ length: 70000 }, (_, i) => i % 251))
    assert.deepEqual(readFileSync(written[2]).toString(), 'PLMO0')
    // Listed newest name first, with full paths.
    assert.deepEqual(await page.invoke('backup_list', {}), [...written].reverse().map(p => [p.split('/').pop(), p]))
  })

  it('saves where the user chose, replaces an existing file, and reports a cancel as false', async () => {
    const target = join(files, 'export.docx')
    writeFileSync(target, 'an older and longer export')
    const saving = page.run(() => window.__PLUMO__.invoke('save_file', { name: 'Meeting notes.docx', data: new Uint8Array([80, 75, 3, 4]) }))
    const asked = await desktop.portal.next(v => v && v.dialog === 'save')
    assert.equal(asked.current_name, 'Meeting notes.docx')
    desktop.portal.send('accept ' + target)
    assert.equal(await saving, true)
    assert.deepEqual([...readFileSync(target)], [80, 75, 3, 4])

    const cancelled = page.run(() => window.__PLUMO__.invoke('save_file', { name: 'x.md', data: [104, 105] }))
    desktop.portal.send('cancel')
    assert.equal(await cancelled, false)
  })

  it('shares a note on the network until the share is stopped', async () => {
    const note = '# Shopping\n\n- milk\n- bread\n'
    const address = await page.run(text =>
      window.__PLUMO__.invoke('share_start', { files: [['Shopping.md', new TextEncoder().encode(text)]] }), note)
    const m = /^http:\/\/(\d+\.\d+\.\d+\.\d+):(\d+)\/([0-9a-f]{32})\/$/.exec(address)
    assert.ok(m, address)
    // The server listens on every IPv4 interface; the test stays on loopback.
    const base = `http://127.0.0.1:${m[2]}/${m[3]}/`
    const list = (await curl(base)).stdout.toString()
    assert.match(list, /<a href="0\/Shopping\.md">Shopping\.md<\/a>/)
    const download = await curl('-D', '-', base + '0')
    const [head, body] = download.stdout.toString().split('\r\n\r\n')
    assert.match(head, /^HTTP\/1\.1 200 OK\r\n/)
    assert.match(head, /\r\nContent-Disposition: attachment; filename="Shopping\.md"\r\n/)
    assert.equal(body, note)
    assert.match((await curl('-D', '-', '-o', '/dev/null', `http://127.0.0.1:${m[2]}/wrong/0`)).stdout.toString(),
      /^HTTP\/1\.1 404 Not Found/)

    assert.equal(await page.invoke('share_stop', {}), null)
    await assert.rejects(curl(base), /Failed to connect|Connection refused|exit code 7/i)
  })

  it('rejects unknown commands and malformed arguments, naming them', async () => {
    const errors = await page.run(async () => {
      const tr = window.__PLUMO__
      const text = p => p.then(() => 'resolved', e => e)
      return [
        await text(tr.invoke('open_everything', {})),
        await text(tr.invoke('save_file', { name: 7, data: [] })),
        await text(tr.invoke('backup_write', { name: 'a.plmo', data: [1, 300] })),
        await text(tr.invoke('share_start', { files: [['a.md', [104, 105], 'extra']] })),
        await text(tr.invoke('privacy', { on: 1n })),
        await text(tr.invoke('backup_write', { name: 'x.PLMO', data: [1] })),
      ]
    })
    assert.deepEqual(errors, [
      'unknown command `open_everything`',
      'invalid args `name` for command `save_file`: expected a string, found a number',
      'invalid args `data` for command `backup_write`: invalid byte 300 at index 1, expected 0-255',
      'invalid args `files` for command `share_start`: item 0: expected a [name, bytes] pair, found 3 items',
      'a BigInt cannot be sent to the host',
      'bad name',
    ])
  })

  it('delivers host texts as plain strings, never as markup or code', async () => {
    const hostile = '"><img src=x onerror=window.__pwned=1>\'); window.__pwned=2; x(.plmo'
    const folder = join(desktop.home, 'Documents', 'Plumo Backups')
    writeFileSync(join(folder, hostile), 'PLMO0')
    const listed = await page.invoke('backup_list', {})
    assert.deepEqual(listed.find(([name]) => name.startsWith('"')), [hostile, join(folder, hostile)])

    // An event payload: a path whose folders spell a closing script tag.
    const dir = join(files, '"<', 'script><img src=x onerror=window.__pwned=3>')
    mkdirSync(dir, { recursive: true })
    const path = join(dir, "'); window.__pwned=4; x(.pdf")
    writeFileSync(path, '%PDF')
    await page.run(() => {
      window.__got = []
      return window.__PLUMO__.listen('open-file', e => window.__got.push(e.payload))
    })
    assert.equal((await desktop.run([path])).code, 0)
    await waitUntil(() => page.run(() => window.__got.length === 1), { what: 'open-file' })
    await sleep(200)
    assert.deepEqual(await page.run(() => [window.__got[0], window.__pwned ?? null]), [path, null])
  })

  it('answers only its own page: without the secret, calls are refused', async () => {
    const r = await page.run(async () => {
      const handler = window.webkit.messageHandlers.plumo
      const forged = handler.postMessage(JSON.stringify({ kind: 'invoke', name: 'backup_list', args: {} }))
        .then(v => 'answered: ' + v, () => 'refused')
      const timeout = new Promise(r => setTimeout(() => r('no answer'), 1000))
      return Promise.race([forged, timeout])
    })
    assert.equal(r, 'refused')
  })

  it('offers the shell services of the capability set', async () => {
    const entry = join(desktop.env.XDG_CONFIG_HOME, 'autostart', APP_ID + '.desktop')
    assert.equal(await page.run(() => window.__PLUMO__.autostart.isEnabled()), false)
    await page.run(() => window.__PLUMO__.autostart.enable())
    assert.equal(await page.run(() => window.__PLUMO__.autostart.isEnabled()), true)
    assert.match(readFileSync(entry, 'utf8'), new RegExp(`^Exec=${BIN.replace(/[/.]/g, '\\$&')} --hidden$`, 'm'))
    await page.run(() => window.__PLUMO__.autostart.disable())
    assert.equal(existsSync(entry), false)
    assert.equal(await page.run(() => window.__PLUMO__.autostart.isEnabled()), false)

    // No notification server on this bus.
    assert.deepEqual(await page.run(async () => [
      await window.__PLUMO__.notification.isPermissionGranted(),
      await window.__PLUMO__.notification.requestPermission(),
      window.__PLUMO__.capabilities.captureShield,
      await window.__PLUMO__.invoke('privacy', { on: true }),
    ]), [false, 'denied', false, null])

    const picking = page.run(() => window.__PLUMO__.dialog.open({ filters: [{ name: 'Ebooks', extensions: ['pdf', 'epub'] }] }))
    const asked = await desktop.portal.next(v => v && v.dialog === 'open')
    assert.deepEqual(asked.filters, [['Ebooks', ['*.[pP][dD][fF]', '*.[eE][pP][uU][bB]']]])
    desktop.portal.send('accept ' + join(files, 'Book.PDF'))
    assert.equal(await picking, join(files, 'Book.PDF'))
    const none = page.run(() => window.__PLUMO__.dialog.open({}))
    desktop.portal.send('cancel')
    assert.equal(await none, null)

    // A picked file whose name is not UTF-8 still gets an answer, its bad byte replaced.
    writeFileSync(Buffer.concat([Buffer.from(files + '/'), Buffer.from([0xff]), Buffer.from('.pdf')]), '%PDF')
    const odd = page.run(() => Promise.race([window.__PLUMO__.dialog.open({}),
      new Promise(r => setTimeout(() => r('no answer'), 5000))]))
    desktop.portal.send('accept-uri ' + pathToFileURL(files).href + '/%FF.pdf')
    assert.equal(await odd, join(files, '\ufffd.pdf'))
  })
})
