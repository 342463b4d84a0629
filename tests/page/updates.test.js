// The update check against a release answered by the test: version comparison,
// one automatic announcement per version, the manual messages, and the
// download chosen for this platform.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { setup } from './harness.mjs'
import { stored } from './sealed-node.mjs'

/* global newer, checkUpd, db, settings */

let h
before(async () => { h = await setup() })
after(async () => { await h.close() })

const T0 = new Date('2026-05-04T09:30:00+02:00').getTime()
const base = { lang: 'en', theme: 'light', cats: [], notes: [], todos: [], created: T0 - 86400000 }
const toastText = page => page.evaluate(() => { const el = document.getElementById('toast'); return el.hidden ? null : el.textContent })
const dialogHead = page => page.evaluate(() => { const d = document.getElementById('dlg'); return d.open ? d.querySelector('h2')?.textContent : null })
const hostCalls = (page, name) => page.evaluate(n => window.__host.calls.filter(c => c[0] === n).map(c => c[1]), name)
const release = (tag, assets = []) => ({ tag_name: tag, html_url: 'https://example.org/releases/' + tag, assets })
const asset = name => ({ name, browser_download_url: 'https://example.org/dl/' + name })

// The page with the update endpoint on the test server; `answer()` gives the next reply.
async function openWithRelease(stor = {}, update = {}) {
  const origin = h.server.url.replace(/\/$/, '')
  const page = await h.open({ storage: { plumo: { ...base, ...stor } }, clock: T0,
    host: { capabilities: { update: { origin, owner: 'plumo-notes', repo: 'plumo', platform: 'linux', ...update } } } })
  page.requests = []
  page.reply = { status: 200, body: release('1.2.1') }
  await page.route('**/repos/**', route => {
    page.requests.push([route.request().url(), route.request().headers().accept])
    const r = page.reply
    return r.abort ? route.abort() : route.fulfill({ status: r.status, contentType: 'application/json', body: typeof r.body === 'string' ? r.body : JSON.stringify(r.body) })
  })
  return page
}

async function closeDialog(page) {
  await page.evaluate(() => document.getElementById('dlg').open && document.getElementById('dlg').close())
}

describe('newer', () => {
  it('compares three numeric parts; a missing part is 0, a non-numeric one never greater', async () => {
    const page = await h.open({ storage: { plumo: base } })
    const cases = [
      ['1.2.2', '1.2.1', true], ['1.2.1', '1.2.1', false], ['1.10.0', '1.9.9', true], ['1.9.9', '1.10.0', false],
      ['2', '1.9.9', true], ['1.2', '1.2.0', false], ['1.2.0.5', '1.2.0', false], ['1.3', '1.2.9', true],
      ['1.2.x', '1.2.1', false], ['1.2.1', '1.2.x', false], ['1.x.9', '1.x.1', false], ['beta', '1.2.1', false],
      ['1.2.2-rc1', '1.2.1', false], ['', '1.2.1', false],
    ]
    const got = await page.evaluate(c => c.map(([a, b]) => newer(a, b)), cases)
    assert.deepEqual(got.map((r, i) => [cases[i][0], cases[i][1], r]), cases)
    await page.context().close()
  })
})

describe('update check', () => {
  it('announces a version automatically once; a manual check shows it again', async () => {
    const page = await openWithRelease()
    page.reply = { status: 200, body: release('v1.3.0', [asset('plumo-1.3.0-setup.exe'), asset('plumo_1.3.0_amd64.deb'), asset('Plumo-1.3.0-x86_64.AppImage')]) }
    await page.clock.fastForward(5000)
    await page.waitForFunction(() => document.getElementById('dlg').open)
    assert.deepEqual(page.requests, [[h.server.url + 'repos/plumo-notes/plumo/releases/latest', 'application/vnd.github+json']])
    assert.equal(await dialogHead(page), 'Plumo v1.3.0')
    assert.deepEqual(await page.evaluate(() => window.__host.notifications),
      [{ title: 'Plumo 1.3.0', body: 'A new version of Plumo is available.' }])
    await page.click('#dlg [data-dl]')
    assert.deepEqual(await hostCalls(page, 'opener.openUrl'), ['https://example.org/dl/Plumo-1.3.0-x86_64.AppImage'])
    assert.equal(await dialogHead(page), 'Plumo v1.3.0', 'the dialog stays open')
    const saved = JSON.parse(await stored(page))
    assert.equal(saved.upSeen, '1.3.0')
    assert.ok(saved.upLast >= T0)

    await closeDialog(page)
    await page.evaluate(() => checkUpd(false))
    assert.equal(await dialogHead(page), null, 'the same version stays silent')
    assert.equal(page.requests.length, 2)
    await page.evaluate(() => checkUpd(true))
    assert.equal(await dialogHead(page), 'Plumo v1.3.0')
    assert.equal((await page.evaluate(() => window.__host.notifications)).length, 2)
    await page.context().close()
  })

  it('waits 20 hours after the last check and stays off when turned off', async () => {
    for (const [stor, asked] of [[{ upLast: T0 - 19 * 3600000 }, 0], [{ upLast: T0 - 21 * 3600000 }, 1], [{ upc: 0 }, 0]]) {
      const page = await openWithRelease(stor)
      await page.clock.fastForward(5000)
      if (asked) await page.waitForFunction(() => db.upLast >= 1)
      await new Promise(r => setTimeout(r, 500))
      assert.equal(page.requests.length, asked, JSON.stringify(stor))
      await page.context().close()
    }
  })

  it('says "up to date" and "could not check" in manual mode only', async () => {
    const page = await openWithRelease()
    const cases = [
      [{ status: 200, body: release('v1.2.1') }, '✓ Plumo is up to date'],
      [{ status: 200, body: release('1.2.0') }, '✓ Plumo is up to date'],
      [{ status: 200, body: {} }, '✓ Plumo is up to date'],
      [{ status: 500, body: {} }, 'Could not check for updates (offline?)'],
      [{ status: 200, body: 'not json' }, 'Could not check for updates (offline?)'],
      [{ abort: true }, 'Could not check for updates (offline?)'],
    ]
    for (const [reply, text] of cases) {
      page.reply = reply
      await page.evaluate(() => { document.getElementById('toast').hidden = true; return checkUpd(false) })
      assert.equal(await toastText(page), null, JSON.stringify(reply))
      await page.evaluate(() => checkUpd(true))
      assert.equal(await toastText(page), text, JSON.stringify(reply))
    }
    assert.equal(await dialogHead(page), null)
    // The settings dialog's "Check now" is the manual check.
    page.reply = { status: 500, body: {} }
    await page.evaluate(() => { document.getElementById('toast').hidden = true; return settings() })
    await page.click('button[data-set=upnow]')
    await page.waitForFunction(() => !document.getElementById('toast').hidden)
    assert.equal(await toastText(page), 'Could not check for updates (offline?)')
    await page.context().close()
  })

  it('offers the platform download when there is one, else the release page', async () => {
    const page = await openWithRelease()
    const cases = [
      ['linux', [asset('a.exe'), asset('a.deb'), asset('A.APPIMAGE')], 'https://example.org/dl/A.APPIMAGE'],
      ['linux', [asset('a.exe'), asset('a.deb'), asset('b.deb')], 'https://example.org/dl/a.deb'],
      ['linux', [asset('a.exe'), asset('a.dmg')], 'https://example.org/releases/v1.4.0'],
      ['windows', [asset('a.deb'), asset('Plumo Setup.EXE')], 'https://example.org/dl/Plumo Setup.EXE'],
      ['macos', [asset('a.exe')], 'https://example.org/releases/v1.4.0'],
    ]
    page.reply = { status: 200, body: release('v1.4.0') }
    for (const [platform, assets, url] of cases) {
      page.reply = { status: 200, body: release('v1.4.0', assets) }
      await page.evaluate(p => { window.__PLUMO__.capabilities.update.platform = p; window.__host.calls = [] }, platform)
      await page.evaluate(() => checkUpd(true))
      await page.click('#dlg [data-dl]')
      assert.deepEqual(await hostCalls(page, 'opener.openUrl'), [new URL(url).href], platform + ' ' + JSON.stringify(assets))
      await closeDialog(page)
    }
    await page.context().close()
  })

  it('asks nothing without an update origin', async () => {
    const page = await openWithRelease({}, { origin: '' })
    await page.evaluate(() => checkUpd(true))
    assert.equal(await toastText(page), 'Could not check for updates (offline?)')
    assert.equal(page.requests.length, 0)
    await page.context().close()
  })
})
