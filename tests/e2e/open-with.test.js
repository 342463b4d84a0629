// Open-with on the real program: a book named on the command line opens in the
// reader, a second launch with a book hands it to the running window, and a
// second launch with a backup asks whether to restore it.
/* global db, book, rd */
import { describe, it, before, after, afterEach } from 'node:test'
import assert from 'node:assert/strict'
import { copyFileSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { startDesktop, waitUntil, ROOT } from './harness.mjs'
import { makeBackup } from '../page/backup-node.mjs'

const FIX = join(ROOT, 'tests/fixtures')

describe('open-with on the real program', () => {
  let desktop, dir
  before(async () => {
    desktop = await startDesktop()
    dir = mkdtempSync(join(tmpdir(), 'plumo-open-'))
    copyFileSync(join(FIX, 'pdf/outline-5-pages.pdf'), join(dir, 'Lighthouse Notes.pdf'))
    copyFileSync(join(FIX, 'epub/pandoc-epub3.epub'), join(dir, 'The Lighthouse Keeper.epub'))
    copyFileSync(join(FIX, 'mobi/calibre-kf8.azw3'), join(dir, 'Kindle Edition.azw3'))
    writeFileSync(join(dir, 'Plumo-20260504-0930.plmo'), makeBackup({ lang: 'en', theme: 'light', cats: [], todos: [],
      notes: [{ id: 'nb', cat: 'all', title: 'From the backup', html: '<p>b</p>', ts: 9 }] }))
  })
  after(async () => {
    await desktop?.close()
    if (dir) rmSync(dir, { recursive: true, force: true })
  })
  afterEach(async () => { await desktop.stopApps() })

  const reading = (page, name) => waitUntil(() => page.run(n => !!book && book.name === n &&
    !document.getElementById('viewer').hidden, name), { what: name + ' in the reader', timeout: 30000 })

  it('opens the started book, then books and backups from second launches', async () => {
    const app = await desktop.launch([join(dir, 'Lighthouse Notes.pdf')])
    const page = await app.connect()
    await page.waitForBoot()
    await reading(page, 'Lighthouse Notes')
    // The update endpoint the build names reaches the page through the bridge.
    const update = await page.run(() => ({ ...window.__PLUMO__.capabilities.update }))
    assert.deepEqual(Object.keys(update).sort(), ['origin', 'owner', 'platform', 'repo'])
    assert.equal(update.platform, 'linux')
    assert.ok(update.origin && update.owner && update.repo)

    const second = await desktop.run(['The Lighthouse Keeper.epub'], { cwd: dir })
    assert.equal(second.code, 0)
    await reading(page, 'The Lighthouse Keeper')
    assert.deepEqual(await page.run(() => db.lib.books.map(b => b.name)), ['Lighthouse Notes', 'The Lighthouse Keeper'])

    // A Kindle KF8 book is taken like the other formats, and opens rebuilt from its parts.
    assert.equal((await desktop.run([join(dir, 'Kindle Edition.azw3')])).code, 0)
    await reading(page, 'Kindle Edition')
    assert.equal(await page.run(() => db.lib.books.at(-1).fmt), 'mobi')
    const contents = () => page.run(() => rd && rd.toc && rd.toc.map(e => e.title).join('|'))
    await waitUntil(async () => await contents() === 'The Harbour|The Storm|Morning|The Letter',
      { what: 'the KF8 book\'s own contents' })

    assert.equal((await desktop.run([join(dir, 'Plumo-20260504-0930.plmo')])).code, 0)
    await waitUntil(() => page.run(() => !!document.querySelector('dialog[open] button[value=y]')), { what: 'the restore question' })
    assert.match(await page.run(() => document.querySelector('dialog[open] p').textContent),
      /^Restore the backup “Plumo-20260504-0930\.plmo”\?/)
    await page.run(() => document.querySelector('dialog[open] button[value=y]').click())
    await waitUntil(() => page.run(() => db.notes.some(n => n.title === 'From the backup')), { what: 'the restored note' })
  })
})
