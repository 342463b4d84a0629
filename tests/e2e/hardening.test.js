// The bridge boundary under hostile input, end to end through the real
// program: paths that are not what they seem, arguments the host must bound,
// page script that hooks prototypes to catch the secret or the byte channel's native
// functions, file modes, policy headers.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync, writeFileSync, symlinkSync, statSync, lstatSync, truncateSync, chmodSync, rmSync, readFileSync } from 'node:fs'
import { execFileSync } from 'node:child_process'
import { join } from 'node:path'
import { startDesktop } from './harness.mjs'

describe('host hardening', () => {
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

  // The answer of read_file, or 'no answer' when it hangs.
  const read = path => page.run(path => Promise.race([
    window.__PLUMO__.invoke('read_file', { path }).then(b => ({ size: b.byteLength }), e => ({ error: e })),
    new Promise(r => setTimeout(() => r('no answer'), 10000)),
  ]), path)

  // First: the hooks are in place before this page's first byte transfer.
  it('never hands a native function of the byte channel to a hook on a prototype', async () => {
    writeFileSync(join(files, 'channel.pdf'), Buffer.alloc(5000, 3))
    const r = await page.run(async path => {
      // Sets, not arrays: a setter on Array.prototype's indices would swallow a push.
      const caught = new Set()
      const ran = new Set()
      // A function the page did not write, or an object holding one.
      const isNative = v => typeof v === 'function' && /\[native code\]/.test(Function.prototype.toString.call(v))
      const holdsNative = o => {
        if (o === null || (typeof o !== 'object' && typeof o !== 'function')) return false
        try { return Reflect.ownKeys(o).some(k => isNative(Reflect.getOwnPropertyDescriptor(o, k)?.value)) } catch { return false }
      }
      const note = (hook, v) => {
        ran.add(hook)
        if (isNative(v) || holdsNative(v)) caught.add(hook)
      }
      const hooked = [
        [Object.prototype, 'then'], [Object.prototype, 'write'], [Object.prototype, 'send'],
        [Object.prototype, 'read'], [Object.prototype, 'size'], [Array.prototype, '0'], [Array.prototype, '1'],
        [Array.prototype, '2'], [Promise.prototype, 'constructor'],
      ]
      const saved = hooked.map(([o, k]) => Object.getOwnPropertyDescriptor(o, k))
      for (const [o, k] of hooked) {
        Object.defineProperty(o, k, {
          configurable: true,
          get() { note('get ' + k, this); return k === 'constructor' ? Promise : undefined },
          set(v) { note('set ' + k, v); note('set ' + k, this) },
        })
      }
      try {
        // Proof that each hook catches what passes it.
        await Promise.resolve({ probe: 1 });
        ({}).write = 1;
        ({}).send = 1;
        [][1] = 1
        const tr = window.__PLUMO__
        const got = await tr.invoke('read_file', { path })
        const written = await tr.invoke('backup_write', { name: 'Plumo-channel.plmo', data: new Uint8Array(got) })
        return { size: got.byteLength, written: written.endsWith('/Plumo-channel.plmo'), caught: [...caught], ran: [...ran].sort() }
      } finally {
        hooked.forEach(([o, k], i) => saved[i] ? Object.defineProperty(o, k, saved[i]) : delete o[k])
      }
    }, join(files, 'channel.pdf'))
    assert.deepEqual({ size: r.size, written: r.written, caught: r.caught }, { size: 5000, written: true, caught: [] })
    for (const hook of ['get then', 'set write', 'set send', 'set 1']) assert.ok(r.ran.includes(hook), hook + ' ran')
  })

  it('reads only regular files, by the very name it checked', async () => {
    writeFileSync(join(files, 'book.pdf'), '%PDF-1.4')
    symlinkSync('book.pdf', join(files, 'linked.epub'))
    symlinkSync('/etc/hostname', join(files, 'hostname.epub'))
    execFileSync('mkfifo', [join(files, 'pipe.pdf')])
    symlinkSync('/dev/zero', join(files, 'zero.pdf'))
    symlinkSync('/proc/self/environ', join(files, 'environ.pdf'))
    writeFileSync(join(files, 'huge.pdf'), '')
    truncateSync(join(files, 'huge.pdf'), 2 ** 30 + 1)
    const nul = 'invalid args `path` for command `read_file`: a path cannot contain a NUL character'
    const rows = [
      [join(files, 'linked.epub'), { size: 8 }],
      [join(files, 'hostname.epub'), { error: 'File type not allowed' }],
      ['/etc/hostname\0.pdf', { error: nul }],
      [join(files, 'book.pdf') + '\0.pdf', { error: nul }],
      [join(files, 'pipe.pdf'), { error: 'Not a regular file' }],
      [join(files, 'zero.pdf'), { error: 'Not a regular file' }],
      [join(files, 'environ.pdf'), { error: 'Not a regular file' }],
      [join(files, 'huge.pdf'), { error: 'File too large (the limit is 1024 MiB)' }],
    ]
    for (const [path, expected] of rows) assert.deepEqual(await read(path), expected, path)
  })

  it('bounds the arguments: deep nesting and lone surrogates are named, forged calls refused', async () => {
    const r = await page.run(async () => {
      const text = p => p.then(() => 'resolved', e => e)
      let deep = 1
      for (let i = 0; i < 100000; i++) deep = [deep]
      const handler = window.webkit.messageHandlers.plumo
      const forged = '{"secret":"' + '0'.repeat(64) + '","kind":"invoke","name":"backup_list","args":' +
        '['.repeat(100000) + ']'.repeat(100000) + '}'
      return {
        deep: await text(window.__PLUMO__.invoke('read_file', { path: deep })),
        surrogate: await text(window.__PLUMO__.invoke('read_file', { path: '\ud800.pdf' })),
        key: await text(window.__PLUMO__.invoke('share_start', { files: [], ['\udc00']: 1 })),
        forged: await handler.postMessage(forged).then(() => 'answered', e => String(e.message || e)),
        after: await window.__PLUMO__.invoke('take_open_file', {}),
      }
    })
    assert.deepEqual(r, {
      deep: 'invalid args `path` for command `read_file`: arguments nest deeper than 64 levels',
      surrogate: 'invalid args `path` for command `read_file`: a text holds a lone surrogate',
      key: 'invalid args `\udc00` for command `share_start`: a key holds a lone surrogate',
      forged: 'refused',
      after: null,
    })
  })

  it('keeps the secret from page script that hooks prototypes', async () => {
    writeFileSync(join(files, 'hooked.pdf'), Buffer.alloc(5000, 7))
    const r = await page.run(async path => {
      // Writes down every text a hook can reach from the object it was handed.
      const seen = []
      let busy = false
      const texts = v => v && typeof v === 'object'
        ? Object.getOwnPropertyNames(v).map(k => k + ':' + texts(v[k])).join(',') : String(v)
      const look = o => {
        if (busy) return
        busy = true
        try { seen.push(texts(o)) } finally { busy = false }
      }
      const hooks = ['toJSON', 'signal', 'referrer', 'referrerPolicy', 'mode', 'credentials', 'cache', 'redirect',
        'integrity', 'keepalive', 'priority', 'window', 'duplex', 'headers', 'X-Plumo-Bridge']
      for (const name of hooks) {
        Object.defineProperty(Object.prototype, name, {
          configurable: true,
          get() { look(this); return undefined },
          set(v) { look(v) },
        })
      }
      try {
        const bytes = await window.__PLUMO__.invoke('read_file', { path })
        const written = await window.__PLUMO__.invoke('backup_write', { name: 'Plumo-hook.plmo', data: new Uint8Array(5000) })
        return { size: bytes.byteLength, written: written.endsWith('/Plumo-hook.plmo'), seen }
      } finally {
        for (const name of hooks) delete Object.prototype[name]
      }
    }, join(files, 'hooked.pdf'))
    assert.equal(r.size, 5000)
    assert.equal(r.written, true)
    assert.ok(r.seen.some(s => s.includes('$bytes')), 'the hooks ran')
    for (const s of r.seen) assert.doesNotMatch(s, /[0-9a-f]{64}/, 'a hook saw the secret')
  })

  it('writes backups only the user can read', async () => {
    const path = await page.invoke('backup_write', { name: 'Plumo-20250101-0930.plmo', data: [80, 76, 77, 79, 48] })
    assert.equal(statSync(path).mode & 0o777, 0o600)
    assert.equal(statSync(join(desktop.home, 'Documents', 'Plumo Backups')).mode & 0o777, 0o700)
  })

  it('writes into a backup folder linked elsewhere without changing its mode', async () => {
    const folder = join(desktop.home, 'Documents', 'Plumo Backups')
    const shared = join(desktop.home, 'Shared')
    mkdirSync(shared, { mode: 0o775 })
    chmodSync(shared, 0o775)
    rmSync(folder, { recursive: true, force: true })
    symlinkSync(shared, folder)
    const path = await page.invoke('backup_write', { name: 'Plumo-20250102-0930.plmo', data: [80, 76, 77, 79, 48] })
    assert.equal(path, join(folder, 'Plumo-20250102-0930.plmo'))
    assert.deepEqual([...readFileSync(join(shared, 'Plumo-20250102-0930.plmo'))], [80, 76, 77, 79, 48])
    assert.equal(statSync(shared).mode & 0o777, 0o775)
    assert.ok(lstatSync(folder).isSymbolicLink())
  })

  it('sends the page policy with every script, the PDF worker module included', async () => {
    const policies = await page.run(async () => {
      const policy = async url => (await fetch(url)).headers.get('content-security-policy')
      return Promise.all(['/index.html', '/app.js', '/vendor/pdf.worker.min.mjs', '/vendor/pdf.min.mjs', '/style.css'].map(policy))
    })
    assert.match(policies[0], /^default-src 'self'; /)
    assert.deepEqual(policies.slice(1), [policies[0], policies[0], policies[0], null])
  })
})
