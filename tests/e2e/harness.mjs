// End-to-end harness: the real build/plumo on a private X server (Xvfb) and a
// private session bus, driven through WebKitWebDriver (W3C WebDriver over HTTP).
//
//   const desktop = await startDesktop({ portal: true })   // in before()
//   const app = await desktop.launch(['--hidden', file])    // plumo --automation …
//   desktop.launch([], { nofile: 1024 })                    // under an open-file limit
//   desktop.launch([], { without: ['NO_AT_BRIDGE'] })       // with variables left out
//   const page = await app.connect()                        // WebDriver session on its view
//   await page.run(() => document.title)                    // runs in the page, awaits promises
//   await page.invoke('read_file', { path })                // TR.invoke through the real bridge
//   await desktop.run([file], { cwd })                      // a second launch: {code, stdout, stderr}
//   await desktop.tray()                                    // tray items seen by the watcher
//   await desktop.clickTray('Quit')                         // dbusmenu "clicked" on that item
//   await desktop.mainWindow()                              // {id, name, viewable, width, height} from X
//   await desktop.closeWindow(id)                           // WM_DELETE_WINDOW, as the title-bar button
//   await desktop.click(id, x, y)                           // a real pointer click (XTest)
//   await desktop.drag(id, x1, y1, x2, y2)                  // a real left-button drag (XTest)
//   await app.exited                                        // {code, signal}
//   await desktop.stopApps()                                // in afterEach(): ends leftover instances
//   await desktop.close()                                   // in after(): ends every process
//
// Every file gets a temporary HOME with XDG_* inside it (Documents included),
// so nothing touches the real home folder. Other stand-ins can join the bus
// with desktop.helper(command, args), which returns a line-reading process.
// Options of startDesktop: portal (a file chooser portal stand-in, answered
// with desktop.portal.send('accept /path') or 'cancel'), watcher (default true).
import { spawn } from 'node:child_process'
import { mkdtempSync, mkdirSync, writeFileSync, rmSync, chmodSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, dirname } from 'node:path'
import { fileURLToPath } from 'node:url'
import { createServer } from 'node:net'

const here = dirname(fileURLToPath(import.meta.url))
export const ROOT = process.env.PLUMO_ROOT || join(here, '../..')
export const BIN = process.env.PLUMO_BIN || join(ROOT, 'build/plumo')
export const APP_ID = process.env.PLUMO_APP_ID || 'io.plumo.Plumo'
const PYTHON = '/usr/bin/python3'

export const sleep = ms => new Promise(r => setTimeout(r, ms))

export async function waitUntil(check, { timeout = 30000, every = 100, what = 'condition' } = {}) {
  const end = Date.now() + timeout
  let last
  for (;;) {
    try {
      const v = await check()
      if (v) return v
    } catch (e) { last = e }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}${last ? ': ' + last.message : ''}`)
    await sleep(every)
  }
}

function freePort() {
  return new Promise((resolve, reject) => {
    const s = createServer()
    s.on('error', reject)
    s.listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => resolve(port)) })
  })
}

// A child process whose stdout is read as lines (JSON when it parses).
class LineProcess {
  constructor(cmd, args, opts) {
    this.proc = spawn(cmd, args, { ...opts, stdio: ['pipe', 'pipe', 'pipe'] })
    this.lines = []
    this.waiters = []
    this.stderr = ''
    let buf = ''
    this.proc.stdout.on('data', d => {
      buf += d
      let i
      while ((i = buf.indexOf('\n')) >= 0) {
        const raw = buf.slice(0, i)
        buf = buf.slice(i + 1)
        let v = raw
        try { v = JSON.parse(raw) } catch { /* plain text line */ }
        this.lines.push(v)
        this.waiters = this.waiters.filter(w => !w(v))
      }
    })
    this.proc.stderr.on('data', d => { this.stderr += d })
    this.exited = new Promise(r => this.proc.on('exit', (code, signal) => r({ code, signal })))
  }

  // The first line (already seen or still to come) for which test(line) holds.
  next(test, timeout = 15000) {
    const seen = this.lines.find(test)
    if (seen !== undefined) return Promise.resolve(seen)
    return new Promise((resolve, reject) => {
      const t = setTimeout(() => reject(new Error('no matching line; stderr: ' + this.stderr)), timeout)
      this.waiters.push(v => { if (!test(v)) return false; clearTimeout(t); resolve(v); return true })
    })
  }

  // Sends a command line and resolves with the next {answer} line printed after it.
  async ask(line, timeout = 15000) {
    const from = this.lines.length
    this.proc.stdin.write(line + '\n')
    const v = await this.next(v => v && typeof v === 'object' && 'answer' in v && this.lines.indexOf(v, from) >= from, timeout)
    return v.answer
  }

  send(line) { this.proc.stdin.write(line + '\n') }

  async stop() {
    if (this.proc.exitCode !== null || this.proc.signalCode !== null) return
    this.proc.kill('SIGTERM')
    const t = setTimeout(() => this.proc.kill('SIGKILL'), 3000)
    await this.exited
    clearTimeout(t)
  }
}

async function startXvfb() {
  const proc = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] })
  let err = ''
  proc.stderr.on('data', d => { err += d })
  const display = await new Promise((resolve, reject) => {
    let out = ''
    proc.stdio[3].on('data', d => { out += d; if (out.includes('\n')) resolve(':' + out.trim()) })
    proc.on('exit', () => reject(new Error('Xvfb failed: ' + err)))
  })
  return { proc, display }
}

async function startBus(dir, env) {
  const p = new LineProcess('dbus-daemon', ['--session', '--nofork', '--print-address=1',
    `--address=unix:path=${join(dir, 'bus')}`], { env })
  const address = await p.next(v => typeof v === 'string' && v.startsWith('unix:'))
  return { p, address }
}

function makeHome(dir) {
  const home = join(dir, 'home')
  const xdg = {
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_STATE_HOME: join(home, '.local/state'),
    XDG_RUNTIME_DIR: join(dir, 'runtime'),
  }
  for (const d of Object.values(xdg)) mkdirSync(d, { recursive: true })
  chmodSync(xdg.XDG_RUNTIME_DIR, 0o700)
  mkdirSync(join(home, 'Documents'), { recursive: true })
  writeFileSync(join(xdg.XDG_CONFIG_HOME, 'user-dirs.dirs'), 'XDG_DOCUMENTS_DIR="$HOME/Documents"\n')
  return { home, xdg }
}

export async function startDesktop({ portal = false, watcher = true } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'plumo-e2e-'))
  const { home, xdg } = makeHome(dir)
  const helpers = []
  const apps = []
  const x = await startXvfb()
  const base = {
    PATH: process.env.PATH, HOME: home, ...xdg, DISPLAY: x.display, LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8',
    GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1', TMPDIR: join(dir, 'tmp'),
  }
  mkdirSync(base.TMPDIR)
  const bus = await startBus(dir, base)
  const env = { ...base, DBUS_SESSION_BUS_ADDRESS: bus.address }
  // Only plumo talks to the portal stand-in; the driver and helpers stay off it.
  // A web process that outlives its app can still be writing Mesa's shader cache
  // while the test home is removed; nothing is learnt from caching shaders here.
  const appEnv = { ...env, MESA_SHADER_CACHE_DISABLE: 'true', MESA_GLSL_CACHE_DISABLE: 'true',
    ...(portal ? { GTK_USE_PORTAL: '1' } : {}) }

  const desktop = {
    dir, home, env, display: x.display,

    // Starts a helper on the test bus; it must print "ready" once it is in place.
    async helper(cmd, args = [], { ready = true } = {}) {
      const h = new LineProcess(cmd, args, { env })
      helpers.push(h)
      if (ready) await h.next(v => v === 'ready')
      return h
    },

    // Starts plumo --automation with `args`; connect() opens a WebDriver session on it.
    // nofile: the open-file limit it runs under (prlimit execs it, so the pid stays plumo's).
    // without: variables left out of its environment.
    async launch(args = [], { cwd = home, extraEnv = {}, nofile, without = [] } = {}) {
      const inspector = await freePort()
      const argv = ['--automation', ...args]
      const [cmd, cmdArgs] = nofile ? ['prlimit', [`--nofile=${nofile}:${nofile}`, BIN, ...argv]] : [BIN, argv]
      const e = { ...appEnv, ...extraEnv, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}` }
      for (const k of without) delete e[k]
      const app = new LineProcess(cmd, cmdArgs, { env: e, cwd })
      app.inspector = inspector
      app.connect = () => connect(app, env)
      apps.push(app)
      return app
    },

    // A launch that is expected to end by itself (a second instance, --version…).
    async run(args = [], { cwd = home, timeout = 15000, without = [] } = {}) {
      const e = { ...appEnv }
      for (const k of without) delete e[k]
      const p = new LineProcess(BIN, args, { env: e, cwd })
      const t = setTimeout(() => p.proc.kill('SIGKILL'), timeout)
      const { code, signal } = await p.exited
      clearTimeout(t)
      return { code, signal, stdout: p.lines.join('\n'), stderr: p.stderr }
    },

    // Top-level X windows: [{id, name, viewable, width, height}].
    async windows() {
      const r = await this.runTool(PYTHON, [join(here, 'x11-windows.py'), 'list'])
      return JSON.parse(r.stdout)
    },
    // The main window as the X server sees it, or undefined.
    async mainWindow() { return (await this.windows()).find(w => w.name === 'Plumo' && w.toplevel) },
    // A close request (WM_DELETE_WINDOW), as the title-bar button sends.
    async closeWindow(id) { await this.runTool(PYTHON, [join(here, 'x11-windows.py'), 'close', String(id)]) },
    // A real pointer click at x, y inside a window, through the X server.
    async click(id, x, y) { await this.runTool(PYTHON, [join(here, 'x11-windows.py'), 'click', String(id), String(x), String(y)]) },
    // A real left-button drag from x1, y1 to x2, y2 inside a window.
    async drag(id, ...xy) { await this.runTool(PYTHON, [join(here, 'x11-windows.py'), 'drag', String(id), ...xy.map(v => String(Math.round(v)))]) },
    // Whether a box of a window shows more than one colour on screen.
    async drawn(id, x, y, w, h) {
      const r = await this.runTool(PYTHON, [join(here, 'x11-windows.py'), 'drawn', ...[id, x, y, w, h].map(String)])
      return JSON.parse(r.stdout)
    },

    async runTool(cmd, args) {
      const p = new LineProcess(cmd, args, { env })
      const { code } = await p.exited
      if (code !== 0) throw new Error(`${cmd} ${args.join(' ')} failed: ${p.stderr}`)
      return { stdout: p.lines.map(l => typeof l === 'string' ? l : JSON.stringify(l)).join('\n') }
    },

    // run() with some variables left out of the environment.
    runWithout(names, args, opts = {}) { return this.run(args, { ...opts, without: names }) },

    async tray() { return this.watcher ? this.watcher.ask('items') : [] },
    async clickTray(label) { return this.watcher.ask('click ' + label) },

    // Ends every plumo this desktop started that still runs (for afterEach).
    async stopApps() {
      for (const a of apps.splice(0)) { await a.driver?.close().catch(() => {}); await a.stop() }
    },

    async close() {
      await this.stopApps()
      for (const h of helpers) await h.stop()
      await bus.p.stop()
      x.proc.kill('SIGTERM')
      rmSync(dir, { recursive: true, force: true, maxRetries: 5 })
    },
  }
  if (watcher) desktop.watcher = await desktop.helper(PYTHON, [join(here, 'status-notifier-watcher.py')])
  if (portal) desktop.portal = await desktop.helper(PYTHON, [join(here, 'file-chooser-portal.py')])
  return desktop
}

// One WebDriver session on the app's web view, through WebKitWebDriver --target.
async function connect(app, env) {
  const port = await freePort()
  const driver = new LineProcess('WebKitWebDriver', [`--port=${port}`, `--target=127.0.0.1:${app.inspector}`,
    '--replace-on-new-session'], { env })
  const url = `http://127.0.0.1:${port}`
  const send = async (method, path, body) => {
    const res = await fetch(url + path, {
      method, headers: { 'Content-Type': 'application/json' }, body: body && JSON.stringify(body),
      signal: AbortSignal.timeout(90000),
    })
    const json = await res.json()
    if (!res.ok) throw new Error(`${method} ${path}: ${json.value?.error}: ${json.value?.message}`)
    return json.value
  }
  const alive = () => {
    if (app.proc.exitCode !== null || app.proc.signalCode !== null) {
      throw new Error(`plumo ended (${app.proc.exitCode ?? app.proc.signalCode}): ${app.stderr}`)
    }
  }
  let session
  try {
    await waitUntil(() => send('GET', '/status').then(v => v.ready !== undefined), { what: 'WebKitWebDriver' })
    session = await waitUntil(() => alive() || send('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': {} } },
    }), { what: 'a WebDriver session on plumo', every: 250 })
  } catch (e) {
    // A driver left running would keep the test process alive until its time runs out.
    await driver.stop()
    throw e
  }
  const sid = session.sessionId
  const page = {
    // Runs fn(...args) in the page; resolves with its (awaited) result, rejects with its error text.
    async run(fn, ...args) {
      const script = `const done = arguments[arguments.length - 1];
        Promise.resolve().then(() => (${fn}).apply(null, Array.from(arguments).slice(0, -1)))
          .then(v => done({ ok: v === undefined ? null : v }), e => done({ err: typeof e === 'string' ? e : String(e && e.message || e) }))`
      const r = await send('POST', `/session/${sid}/execute/async`, { script, args })
      if (r && 'err' in r) throw new PageError(r.err)
      return r && r.ok
    },
    invoke(cmd, args) { return page.run((c, a) => window.__PLUMO__.invoke(c, a), cmd, args) },
    url: () => send('GET', `/session/${sid}/url`),
    // The page's scripts load once its records are read, after the document's load.
    waitForBoot: (timeout = 20000) => waitUntil(() => page.run(() => document.readyState === 'complete' && !!window.__PLUMO__ &&
      !!window.__PLUMO_BOOT__ && window.__PLUMO_BOOT__.then(() => true)),
      { timeout, what: 'the page to boot' }),
    send,
    sid,
    async close() {
      await send('DELETE', `/session/${sid}`).catch(() => {})
      await driver.stop()
    },
  }
  app.driver = page
  await send('POST', `/session/${sid}/timeouts`, { script: 60000 })
  return page
}

export class PageError extends Error {}
