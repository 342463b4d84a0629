// The real program at start-up: the page from the compiled-in table under its
// policy, hidden starts, the start-up file, second launches, closing and Quit.
import { describe, it, before, after, afterEach } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync, writeFileSync, readFileSync, readdirSync, statSync, symlinkSync } from 'node:fs'
import { createHash } from 'node:crypto'
import { createServer } from 'node:http'
import { join, relative } from 'node:path'
/* global readStore */
import { startDesktop, waitUntil, sleep, ROOT } from './harness.mjs'

const PAGE_DIR = process.env.PLUMO_PAGE || join(ROOT, 'build/page')

function pageKeys(dir = PAGE_DIR) {
  return readdirSync(dir, { recursive: true })
    .filter(f => statSync(join(dir, f)).isFile())
    .map(f => '/' + relative(dir, join(dir, f)).split('\\').join('/')).sort()
}

async function quit(desktop, app) {
  assert.deepEqual(await desktop.clickTray('Quit'), { clicked: 'Quit' })
  return app.exited
}

describe('start-up', () => {
  let desktop
  before(async () => { desktop = await startDesktop() })
  after(async () => { await desktop?.close() })
  afterEach(async () => { await desktop.stopApps() })

  it('serves the page from the compiled-in table, with types, fallback and policy', async () => {
    // Another server on this machine, which the policy must keep the page from reaching.
    let hits = 0
    const other = createServer((req, res) => { hits++; res.end('hi') })
    await new Promise(r => other.listen(0, '127.0.0.1', r))
    const app = await desktop.launch([])
    try {
      const page = await app.connect()
      await page.waitForBoot()
      assert.equal(await page.url(), 'plumo://app/index.html')

      const keys = pageKeys()
      assert.equal(keys.length, 36)
      const served = await page.run(async keys => {
        const out = {}
        for (const k of keys) {
          const res = await fetch(k)
          const body = new Uint8Array(await res.arrayBuffer())
          const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', body))
          out[k] = [res.status, res.headers.get('content-type'), Array.from(digest, b => b.toString(16).padStart(2, '0')).join('')]
        }
        return out
      }, keys)
      const TYPES = { html: 'text/html', css: 'text/css', js: 'text/javascript', mjs: 'text/javascript',
        svg: 'image/svg+xml', woff2: 'font/woff2' }
      for (const k of keys) {
        const sha = createHash('sha256').update(readFileSync(join(PAGE_DIR, k))).digest('hex')
        assert.deepEqual(served[k], [200, TYPES[k.split('.').pop()], sha], k)
      }

      const fallback = await page.run(async () => {
        const page = await (await fetch('/index.html')).text()
        const answers = []
        for (const p of ['/no/such/path', '/typo.js', '/reader/sub']) {
          const res = await fetch(p)
          answers.push([res.headers.get('content-type'), (await res.text()) === page])
        }
        return answers
      })
      assert.deepEqual(fallback, [['text/html', true], ['text/html', true], ['text/html', true]])

      const policy = await page.run(async port => {
        const violations = []
        document.addEventListener('securitypolicyviolation', e => violations.push(e.violatedDirective))
        const s = document.createElement('script')
        s.textContent = 'window.__inlineRan = true'
        document.head.appendChild(s)
        const outside = async url => { try { await fetch(url); return 'fetched' } catch { return 'refused' } }
        const fetches = [await outside(`http://127.0.0.1:${port}/`), await outside('https://example.com/')]
        const frame = document.createElement('iframe')
        frame.src = 'plumo://app/index.html'
        document.body.appendChild(frame)
        await new Promise(r => setTimeout(r, 300))
        frame.remove()
        return { inline: window.__inlineRan === true, fetches, violations }
      }, other.address().port)
      assert.equal(policy.inline, false)
      assert.deepEqual(policy.fetches, ['refused', 'refused'])
      assert.ok(policy.violations.some(v => v.startsWith('script-src')), policy.violations.join())
      assert.ok(policy.violations.some(v => v.startsWith('connect-src')), policy.violations.join())
      assert.ok(policy.violations.some(v => v.startsWith('frame-src')), policy.violations.join())
      assert.equal(hits, 0)

      const pictures = await page.run(async () => {
        const load = src => new Promise(resolve => {
          const img = new Image()
          img.onload = () => resolve(img.naturalWidth)
          img.onerror = () => resolve(0)
          img.src = src
          document.body.appendChild(img)
        })
        const canvas = document.createElement('canvas')
        canvas.width = 7
        canvas.height = 5
        canvas.getContext('2d').fillRect(0, 0, 7, 5)
        const data = canvas.toDataURL('image/png')
        const blob = await new Promise(r => canvas.toBlob(r, 'image/png'))
        const worker = new Worker(URL.createObjectURL(new Blob(['postMessage(6 * 7)'], { type: 'text/javascript' })))
        const fromWorker = await new Promise(r => { worker.onmessage = e => r(e.data); worker.onerror = () => r('failed') })
        worker.terminate()
        // PDF.js starts its worker as a module worker from our own files.
        const pdf = new Worker('/vendor/pdf.worker.min.mjs', { type: 'module' })
        const ready = await new Promise(r => {
          pdf.onmessage = e => r(e.data && e.data.action)
          pdf.onerror = () => r('failed')
          setTimeout(() => r('silent'), 5000)
        })
        pdf.terminate()
        return { data: await load(data), blob: await load(URL.createObjectURL(blob)), fromWorker, ready }
      })
      assert.deepEqual(pictures, { data: 7, blob: 7, fromWorker: 42, ready: 'ready' })

      const win = await desktop.mainWindow()
      assert.equal(win.viewable, true)
      assert.deepEqual([win.width, win.height], [1240, 800])
      // The icon is read after the window maps, so it may take a moment.
      await waitUntil(async () => (await desktop.mainWindow()).icons.length, { what: 'the window icon' })
      assert.deepEqual((await desktop.mainWindow()).icons, [16, 24, 32, 48, 64, 128, 256])

      const [tray] = await desktop.tray()
      assert.equal(tray.title, 'Plumo')
      assert.deepEqual(tray.labels, ['Open Plumo', 'Quit'])
      assert.deepEqual(await quit(desktop, app), { code: 0, signal: null })
    } finally {
      other.close()
    }
  })

  it('starts hidden in the tray with the page running, unless a file came along', async () => {
    const app = await desktop.launch(['--hidden'])
    const page = await app.connect()
    await page.waitForBoot()
    assert.equal(await page.run(() => document.visibilityState), 'hidden')
    const win = await desktop.mainWindow()
    assert.ok(!win || !win.viewable, 'no visible window')
    assert.equal((await desktop.tray()).at(-1).status, 'Active')
    // Quit works from the tray while the window was never shown.
    assert.deepEqual(await quit(desktop, app), { code: 0, signal: null })

    const book = join(desktop.home, 'Plumo-20250101-0930.plmo')
    writeFileSync(book, 'PLMO0')
    const withFile = await desktop.launch(['--hidden', book])
    const page2 = await withFile.connect()
    await page2.waitForBoot()
    assert.equal((await desktop.mainWindow())?.viewable, true)
    // The start-up file is handed out once, to the page at boot (a backup: it asks
    // to restore it), then the slot is empty.
    await waitUntil(() => page2.run(b => [...document.querySelectorAll('dialog[open] p')]
      .some(p => p.textContent.includes(b)), book.split('/').pop()), { what: 'the restore question' })
    assert.equal(await page2.invoke('take_open_file', {}), null)
    assert.deepEqual(await quit(desktop, withFile), { code: 0, signal: null })
  })

  it('hands a second launch over to the running window, resolving its relative path there', async () => {
    const app = await desktop.launch([])
    const page = await app.connect()
    await page.waitForBoot()
    // Closing the window only hides it: the process and its page go on.
    const win = await desktop.mainWindow()
    await desktop.closeWindow(win.id)
    await waitUntil(async () => !(await desktop.mainWindow())?.viewable, { what: 'the window to hide' })
    assert.equal(app.proc.exitCode, null)
    assert.equal(await page.run(() => document.visibilityState), 'hidden')

    await page.run(() => {
      window.__opened = []
      return window.__PLUMO__.listen('open-file', e => window.__opened.push(e))
    })
    const elsewhere = join(desktop.home, 'Books')
    mkdirSync(elsewhere)
    writeFileSync(join(elsewhere, 'novel.epub'), 'PK')
    const second = await desktop.run(['--hidden', 'novel.epub'], { cwd: elsewhere })
    assert.deepEqual([second.code, second.signal], [0, null])
    await waitUntil(() => page.run(() => window.__opened.length === 1), { what: 'open-file' })
    assert.deepEqual(await page.run(() => window.__opened),
      [{ event: 'open-file', payload: join(elsewhere, 'novel.epub') }])
    await waitUntil(async () => (await desktop.mainWindow())?.viewable, { what: 'the window to come back' })

    // Without a file a second launch only brings the window forward.
    await desktop.closeWindow((await desktop.mainWindow()).id)
    await waitUntil(async () => !(await desktop.mainWindow())?.viewable, { what: 'the window to hide again' })
    const plain = await desktop.run([])
    assert.equal(plain.code, 0)
    await waitUntil(async () => (await desktop.mainWindow())?.viewable, { what: 'the window to come forward' })
    assert.equal(await page.run(() => window.__opened.length), 1)

    // A launch from a folder whose name is not UTF-8 has no path the page could use: the
    // running instance announces nothing, comes forward and goes on running.
    const latin1 = Buffer.concat([Buffer.from(join(desktop.home, 'Livres-')), Buffer.from([0xe9])])
    mkdirSync(latin1)
    writeFileSync(Buffer.concat([latin1, Buffer.from('/roman.epub')]), 'PK')
    symlinkSync(latin1, join(desktop.home, 'livres'))
    await desktop.closeWindow((await desktop.mainWindow()).id)
    await waitUntil(async () => !(await desktop.mainWindow())?.viewable, { what: 'the window to hide' })
    assert.equal((await desktop.run(['roman.epub'], { cwd: join(desktop.home, 'livres') })).code, 0)
    await waitUntil(async () => (await desktop.mainWindow())?.viewable, { what: 'the window to come forward' })
    assert.equal(app.proc.exitCode, null)
    assert.equal(await page.run(() => window.__opened.length), 1)

    // "Open Plumo" in the tray brings it back too.
    await desktop.closeWindow((await desktop.mainWindow()).id)
    await waitUntil(async () => !(await desktop.mainWindow())?.viewable, { what: 'the window to hide once more' })
    assert.deepEqual(await desktop.clickTray('Open Plumo'), { clicked: 'Open Plumo' })
    await waitUntil(async () => (await desktop.mainWindow())?.viewable, { what: 'the window to show' })
    assert.deepEqual(await quit(desktop, app), { code: 0, signal: null })
  })

  it('keeps what was typed just before Quit for the next start', async () => {
    const app = await desktop.launch([])
    const page = await app.connect()
    await page.waitForBoot()
    const pending = await page.run(() => {
      window.newNote()
      const title = document.querySelector('#ttl')
      title.value = 'First draft'
      title.dispatchEvent(new Event('input', { bubbles: true }))
      // The second edit lands inside the page's write delay: only the flush at Quit writes it.
      title.value = 'Typed just before Quit'
      title.dispatchEvent(new Event('input', { bubbles: true }))
      localStorage.setItem('e2e-direct', 'kept')
      return !(readStore('plumo') || '').includes('Typed just before Quit')
    })
    assert.equal(pending, true, 'the last edit was still waiting to be written')
    assert.deepEqual(await quit(desktop, app), { code: 0, signal: null })

    const again = await desktop.launch([])
    const page2 = await again.connect()
    await page2.waitForBoot()
    const stored = await page2.run(() => [readStore('plumo') || '', localStorage.getItem('e2e-direct')])
    assert.ok(stored[0].includes('Typed just before Quit'), 'the note reached storage')
    assert.equal(stored[1], 'kept')
    assert.deepEqual(await quit(desktop, again), { code: 0, signal: null })
  })

  it('keeps the window on the app when a note links elsewhere', async () => {
    const app = await desktop.launch([])
    const page = await app.connect()
    await page.waitForBoot()
    await page.run(() => {
      const a = document.createElement('a')
      a.href = 'https://example.com/elsewhere'
      a.id = 'e2e-link'
      a.textContent = 'elsewhere'
      document.body.appendChild(a)
      a.click()
      const b = document.createElement('a')
      b.href = 'https://example.com/new-window'
      b.target = '_blank'
      document.body.appendChild(b)
      b.click()
      window.open('https://example.com/popup')
      window.location.href = 'file:///etc/passwd'
    })
    await sleep(500)
    assert.equal(await page.url(), 'plumo://app/index.html')
    assert.equal((await desktop.windows()).filter(w => w.viewable).length, 1)
    assert.deepEqual(await quit(desktop, app), { code: 0, signal: null })
  })

  it('outlines the shell until the page is on screen, then hands the window to the page', async () => {
    const app = await desktop.launch([])
    const page = await app.connect()
    await page.waitForBoot()
    const win = await desktop.mainWindow()
    // The app's name is only ever drawn by the page; the outline has no text.
    await waitUntil(() => desktop.drawn(win.id, 50, 14, 80, 28), { what: 'the page on screen' })
    // A real click on the Tasks tab reaches the page.
    await desktop.click(win.id, 90, 104)
    await waitUntil(() => page.run(() => !document.getElementById('tasks').hidden), { what: 'the Tasks tab' })
    assert.deepEqual(await quit(desktop, app), { code: 0, signal: null })
  })

  it('has the web process paint on the CPU when GL runs in software, unless the user chose', async () => {
    const webEnv = pid => {
      const kids = readdirSync('/proc').filter(n => /^\d+$/.test(n)).filter(n => {
        try { return readFileSync(`/proc/${n}/stat`, 'utf8').split(') ')[1].split(' ')[1] === String(pid) } catch { return false }
      })
      const web = kids.find(n => readFileSync(`/proc/${n}/comm`, 'utf8').startsWith('WebKitWebProces'))
      return readFileSync(`/proc/${web}/environ`, 'utf8').split('\0')
    }
    for (const [extraEnv, expected] of [
      [{ LIBGL_ALWAYS_SOFTWARE: '1' }, 'WEBKIT_SKIA_ENABLE_CPU_RENDERING=1'],
      [{ LIBGL_ALWAYS_SOFTWARE: '1', WEBKIT_SKIA_ENABLE_CPU_RENDERING: '0' }, 'WEBKIT_SKIA_ENABLE_CPU_RENDERING=0'],
    ]) {
      const app = await desktop.launch([], { extraEnv })
      await (await app.connect()).waitForBoot()
      assert.ok(webEnv(app.proc.pid).includes(expected), expected)
      assert.deepEqual(await quit(desktop, app), { code: 0, signal: null })
    }
  })

  it('reports a start without a display and prints its version', async () => {
    const version = await desktop.run(['--version'])
    assert.deepEqual([version.code, version.stdout], [0, 'Plumo 1.2.1'])
    const headless = await desktop.runWithout(['DISPLAY'], [])
    assert.notEqual(headless.code, 0)
    assert.match(headless.stderr, /^Plumo failed to start: /m)
  })
})
