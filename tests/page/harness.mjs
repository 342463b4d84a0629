// Page test harness: serves build/page on 127.0.0.1, drives Debian's Chromium
// headless through playwright-core, and injects the scripted host before load.
import { createServer } from 'node:http'
import { readFile } from 'node:fs/promises'
import { readFileSync } from 'node:fs'
import { join, extname, normalize, dirname } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'

/* global readStore */

const here = dirname(fileURLToPath(import.meta.url))
export const ROOT = process.env.PLUMO_ROOT || join(here, '../..')
export const PAGE_DIR = process.env.PLUMO_PAGE || join(ROOT, 'build/page')
const FAKE_HOST = readFileSync(join(here, 'fake-host.js'), 'utf8')

const TYPES = { '.html': 'text/html', '.css': 'text/css', '.js': 'text/javascript', '.mjs': 'text/javascript',
  '.svg': 'image/svg+xml', '.woff2': 'font/woff2', '.json': 'application/json' }

// Same policy the host sends, with this server standing in for the app origin.
const CSP = "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; font-src 'self'; " +
  "worker-src 'self' blob:; script-src 'self' 'wasm-unsafe-eval'; connect-src 'self'; object-src 'none'; " +
  "base-uri 'none'; form-action 'none'; frame-src 'none'"

export function serve(dir = PAGE_DIR) {
  const server = createServer(async (req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '')
    let body, file = join(dir, path)
    try { body = await readFile(file) } catch { file = join(dir, 'index.html'); body = await readFile(file) }
    const type = TYPES[extname(file)] || 'application/octet-stream'
    const head = { 'Content-Type': type, 'Cache-Control': 'no-store' }
    if (type === 'text/html') head['Content-Security-Policy'] = CSP
    res.writeHead(200, head)
    res.end(body)
  })
  return new Promise(resolve => server.listen(0, '127.0.0.1', () => {
    resolve({ url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise(r => server.close(r)) })
  }))
}

export function launch() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--disable-quic', '--no-first-run'],
  })
}

// One browser and one server per test file: call in before(), close in after().
export async function setup() {
  const [server, browser] = await Promise.all([serve(), launch()])
  return {
    server, browser,
    open: opts => openPage(browser, server.url, opts),
    close: async () => { await browser.close(); await server.close() },
  }
}

// The page's scripts run once the record store is read: goto's load comes earlier.
const booted = page => page.evaluate(() => window.__PLUMO_BOOT__)
// A start without a database shows the first-run tutorial; a test that is not
// about it begins where a user would be once it was skipped (db.tour stored).
const tourSeen = page => page.evaluate(() => document.querySelector('#dlg[open] [data-skip]')?.click())

// A stored record's text once every pending write has ended (null when absent).
export async function stored(page, key) {
  return page.evaluate(async k => {
    await window.__PLUMO_FLUSH__()
    return readStore(k)
  }, key)
}

// Opens the page in a fresh context.
// opts.locale: navigator.language; opts.storage: records left in localStorage before
// load, as an older version kept them, so the page moves them over at start (a value
// that is not a string is stored as its JSON; localStorage takes about 5 M characters:
// write larger records with writeStore, then reload); opts.host: false for no host
// object, or {answers, permission, autostart}; opts.clock: a time to install a
// controllable clock at (page.clock); opts.paused: with opts.clock, the clock stands
// still from before the page's first script, so only the test moves it (a timer set
// at start-up fires exactly when the test's steps say); opts.timezone; opts.viewport; opts.init: a
// function run in the page before its scripts, at every load; opts.tour: true to leave the
// first-run tutorial showing (otherwise it is skipped at every load, as a user would).
export async function openPage(browser, url, opts = {}) {
  const context = await browser.newContext({
    locale: opts.locale || 'en-GB',
    timezoneId: opts.timezone || 'Europe/Paris',
    viewport: opts.viewport || { width: 1240, height: 800 },
  })
  const page = await context.newPage()
  page.errors = []
  page.on('pageerror', e => page.errors.push(e))
  // A paused clock is installed a minute early and moved to its time: pauseAt only goes forward.
  if (opts.clock !== undefined) await page.clock.install({ time: opts.paused ? opts.clock - 60000 : opts.clock })
  if (opts.clock !== undefined && opts.paused) await page.clock.pauseAt(opts.clock)
  if (opts.storage) {
    const entries = Object.entries(opts.storage).map(([k, v]) => [k, typeof v === 'string' ? v : JSON.stringify(v)])
    await context.addInitScript(e => {
      if (sessionStorage.getItem('__seeded')) return
      sessionStorage.setItem('__seeded', '1')
      for (const [k, v] of e) localStorage.setItem(k, v)
    }, entries)
  }
  if (opts.init) await context.addInitScript(opts.init)
  if (opts.host !== false) await context.addInitScript(`(${FAKE_HOST})(${JSON.stringify(opts.host || {})})`)
  const ready = async () => { await booted(page); if (!opts.tour) await tourSeen(page) }
  await page.goto(url + (opts.path || ''))
  await ready()
  const reload = page.reload.bind(page)
  page.reload = async (...a) => { const r = await reload(...a); await ready(); return r }
  return page
}
