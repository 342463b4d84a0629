// The page in either engine behind the same few calls, so that each page
// benchmark prints headless Chromium's and the real program's figures side by
// side:
//
//   await eachEngine(async engine => {                // PLUMO_BENCH_ENGINES, default both
//     const page = await engine.open({ seed, args, init })
//     await page.run((a, b) => …, a, b)               // in the page, awaits promises
//     await page.click('#q'); await page.type('fox', { delay: 20 }); await page.press('Backspace')
//     const paths = await page.giveFiles({ 'big.epub': bytes })   // read_file finds them
//     await page.put('bench', bytes)                  // window.bench = Uint8Array
//     await page.reload(); await page.restart()       // restart: ms from start to first render
//     await page.close()
//   })
//
// headless Chromium: the page tests' harness, a fresh browser context per open,
// the scripted host (read_file and backup_write answered from memory), key
// events from the DevTools protocol.
// real program (WebKitGTK): build/plumo under Xvfb through WebKitWebDriver, a
// fresh data folder per open, the real host and disk, key events from WebDriver
// key actions (synthesised GDK key events). Its clock (performance.now) is
// coarsened to 1 ms. It has no script hook before the page's own scripts: `init`
// runs right after each boot, once the page's listeners are in place (in
// Chromium it runs before the page's scripts, at every load).
//
// `seed(...args)` runs in the page first and writes records (writeStore); the
// page then starts again on them, as a user's next start would.
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { setup } from '../tests/page/harness.mjs'
import { giveFiles } from '../tests/page/books.mjs'
import { startDesktop } from '../tests/e2e/harness.mjs'

export const ENGINES = (process.env.PLUMO_BENCH_ENGINES || 'chromium,webkit').split(',').map(s => s.trim()).filter(Boolean)
const LABELS = { chromium: 'headless Chromium', webkit: 'real program (WebKitGTK)' }

// WebDriver's key codes for the keys the benchmarks press.
const WD_KEYS = { Backspace: '\uE003', Enter: '\uE007', End: '\uE010', Home: '\uE011', Control: '\uE009', Shift: '\uE008' }
const PUT_CHUNK = 4 << 20

// Runs body(engine) once per engine named in PLUMO_BENCH_ENGINES.
export async function eachEngine(body) {
  for (const name of ENGINES) {
    if (!LABELS[name]) throw new Error(`unknown engine ${name} (chromium, webkit)`)
    const engine = name === 'webkit' ? await webkitEngine() : await chromiumEngine()
    try {
      await body(engine)
    } finally {
      await engine.close()
    }
  }
}

// Both engines share seeding, init and byte transfer; `raw` does the rest.
async function open(raw, { seed, args = [], init = [] }) {
  const inits = raw.early ? [] : [].concat(init)
  const boot = async () => { for (const f of inits) await raw.run(f) }
  const page = {
    run: raw.run,
    click: raw.click,
    type: raw.type,
    press: raw.press,
    giveFiles: raw.giveFiles,
    async reload() { await raw.reload(); await boot() },
    async restart() { const ms = await raw.restart(); await boot(); return ms },
    close: raw.close,
    sleep: ms => new Promise(r => setTimeout(r, ms)),
    // Bytes into window[name] as a Uint8Array, in pieces a WebDriver call carries.
    async put(name, bytes) {
      await raw.run(n => { window[n] = [] }, name)
      for (let at = 0; at < bytes.length; at += PUT_CHUNK) {
        await raw.run((n, s) => { window[n].push(Uint8Array.from(atob(s), c => c.charCodeAt(0))) },
          name, Buffer.from(bytes.subarray(at, at + PUT_CHUNK)).toString('base64'))
      }
      return raw.run(n => {
        const parts = window[n]
        const all = new Uint8Array(parts.reduce((s, p) => s + p.length, 0))
        let at = 0
        for (const p of parts) { all.set(p, at); at += p.length }
        window[n] = all
        return all.length
      }, name)
    },
  }
  if (seed) {
    page.seeded = await raw.run(seed, ...args)
    await raw.reload()
  }
  await boot()
  return page
}

async function chromiumEngine() {
  const h = await setup()
  return {
    name: 'chromium',
    label: LABELS.chromium,
    async open(opts = {}) {
      const init = [].concat(opts.init || []).map(f => `(${f})();`).join('') || undefined
      const p = await h.open({ init })
      // The scripted host answers read_file from these, and keeps what backup_write hands it, as the real one does on disk.
      const files = {}
      const host = async () => {
        await giveFiles(p, files)
        await p.evaluate(() => {
          window.__host.answers.backup_write = ({ name, data }) => {
            const path = '/backups/' + name
            window.__files[path] = new Uint8Array(data)
            return path
          }
        })
      }
      await host()
      const raw = {
        early: true,
        // An expression, not a function: the page's policy forbids eval, the protocol does not.
        run: (fn, ...args) => p.evaluate(`(${fn})(...${JSON.stringify(args)})`),
        click: sel => p.click(sel),
        type: (text, { delay = 0 } = {}) => p.keyboard.type(text, { delay }),
        press: keys => p.keyboard.press(keys),
        reload: () => p.reload().then(host),
        async restart() {
          await raw.reload()
          return p.evaluate(() => performance.getEntriesByName('plumo-booted')[0].startTime)
        },
        async giveFiles(given) {
          const paths = {}
          for (const [n, b] of Object.entries(given)) {
            paths[n] = '/b/' + n
            files[paths[n]] = b
          }
          await host()
          return paths
        },
        close: () => p.context().close(),
      }
      return open(raw, opts)
    },
    close: () => h.close(),
  }
}

async function webkitEngine() {
  const desktop = await startDesktop()
  return {
    name: 'webkit',
    label: LABELS.webkit,
    async open(opts = {}) {
      const extraEnv = { XDG_DATA_HOME: mkdtempSync(join(desktop.dir, 'data-')) }
      let app, wd
      const start = async () => {
        const t0 = Date.now()
        app = await desktop.launch([], { extraEnv })
        wd = await app.connect()
        await wd.waitForBoot()
        return (await wd.run(() => performance.timeOrigin + performance.getEntriesByName('plumo-booted')[0].startTime)) - t0
      }
      const stop = async () => {
        await wd.close()
        await app.stop()
      }
      const element = async sel => Object.values(await wd.send('POST', `/session/${wd.sid}/element`, { using: 'css selector', value: sel }))[0]
      const keys = actions => wd.send('POST', `/session/${wd.sid}/actions`, { actions: [{ type: 'key', id: 'keyboard', actions }] })
      await start()
      const raw = {
        run: (fn, ...args) => wd.run(fn, ...args),
        click: async sel => wd.send('POST', `/session/${wd.sid}/element/${await element(sel)}/click`, {}),
        type(text, { delay = 0 } = {}) {
          const actions = []
          for (const c of text) {
            actions.push({ type: 'keyDown', value: c }, { type: 'keyUp', value: c })
            if (delay) actions.push({ type: 'pause', duration: delay })
          }
          return keys(actions)
        },
        press(combo) {
          const codes = combo.split('+').map(k => WD_KEYS[k] || k)
          return keys([...codes.map(value => ({ type: 'keyDown', value })), ...codes.reverse().map(value => ({ type: 'keyUp', value }))])
        },
        async reload() {
          await wd.send('POST', `/session/${wd.sid}/refresh`, {})
          await wd.waitForBoot()
        },
        // Quit as the tray's "Quit" does (pending writes are flushed), then a new process.
        async restart() {
          await desktop.clickTray('Quit')
          await app.exited
          await wd.close()
          return start()
        },
        // Real files on disk, read by the real host.
        async giveFiles(files) {
          const dir = join(desktop.home, 'books')
          mkdirSync(dir, { recursive: true })
          const paths = {}
          for (const [n, b] of Object.entries(files)) {
            paths[n] = join(dir, n)
            writeFileSync(paths[n], b)
          }
          return paths
        },
        close: stop,
      }
      return open(raw, opts)
    },
    close: () => desktop.close(),
  }
}
