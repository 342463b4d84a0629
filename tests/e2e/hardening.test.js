// The bridge boundary under hostile input, end to end through the real
// program: paths that are not what they seem, arguments the host must bound,
// page script that hooks prototypes to catch the secret, file modes, policy headers.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync, writeFileSync, symlinkSync, statSync, truncateSync } from 'node:fs'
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

  it('reads only regular files, by the very name it checked', async () => {
    writeFileSync(join(files, 'book.pdf'), '%PDF-1.4')
    symlinkSync('book.pdf', join(files, 'linked.epub'))
    execFileSync('mkfifo', [join(files, 'pipe.pdf')])
    symlinkSync('/dev/zero', join(files, 'zero.pdf'))
    symlinkSync('/proc/self/environ', join(files, 'environ.pdf'))
    writeFileSync(join(files, 'huge.pdf'), '')
    truncateSync(join(files, 'huge.pdf'), 2 ** 30 + 1)
    const nul = 'invalid args `path` for command `read_file`: a path cannot contain a NUL character'
    const rows = [
      [join(files, 'linked.epub'), { size: 8 }],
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

  it('sends the page policy with every script, the PDF worker module included', async () => {
    const policies = await page.run(async () => {
      const policy = async url => (await fetch(url)).headers.get('content-security-policy')
      return Promise.all(['/index.html', '/app.js', '/vendor/pdf.worker.min.mjs', '/vendor/pdf.min.mjs', '/style.css'].map(policy))
    })
    assert.match(policies[0], /^default-src 'self'; /)
    assert.deepEqual(policies.slice(1), [policies[0], policies[0], policies[0], null])
  })
})
