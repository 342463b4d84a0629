// Book files for page tests: fixtures from tests/fixtures/, handed to the page
// through the scripted host's read_file, which answers raw bytes as the real one does.
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { ROOT } from './harness.mjs'

export const fixture = (kind, name) => readFileSync(join(ROOT, 'tests/fixtures', kind, name))

// files: {path: bytes}. Paths not listed reject with the host's file-not-found text;
// other extensions with its "File type not allowed", as read_file does.
export async function giveFiles(page, files) {
  const list = Object.entries(files).map(([p, b]) => [p, Buffer.from(b).toString('base64')])
  await page.evaluate(list => {
    const F = window.__files = window.__files || {}
    for (const [p, b64] of list) F[p] = Uint8Array.from(atob(b64), c => c.charCodeAt(0))
    window.__host.answers.read_file = ({ path }) => {
      if (!/\.(pdf|epub|mobi|azw3?|plmo)$/i.test(path)) return Promise.reject('File type not allowed')
      const b = F[path]
      if (!b) return Promise.reject('No such file or directory (os error 2)')
      return b.slice().buffer
    }
  }, list)
}

// Runs `expr` (page code giving a promise) and settles within `ms`:
// {ok: value} or {err: the rejection as a toast shows it} or {hang: true}; `ms` is the time taken.
export function settle(page, expr, ms = 1000) {
  return page.evaluate(`(async () => {
    const t0 = performance.now()
    const r = await Promise.race([
      Promise.resolve().then(() => ${expr}).then(ok => ({ ok }), e => ({ err: errorText(e) })),
      new Promise(r => setTimeout(() => r({ hang: true }), ${ms})),
    ])
    r.ms = performance.now() - t0
    return r
  })()`)
}
