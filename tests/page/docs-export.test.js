// Export and share of the open note: file names, the bytes handed to the host
// (as bytes, not number lists), the export list, and each share choice's host
// command or address (parsed by python3's urllib), the cut of long link texts,
// host failures and every way of closing the share dialog.
/* global pack, mdDoc, txtDoc, share, db */
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { setup } from './harness.mjs'

const ENV = { ...process.env, LC_ALL: 'C.UTF-8', LANG: 'C.UTF-8' }
const HTML = '<h1>Plan</h1><div>Texte <b>gras</b> &lt;b&gt; αβγ</div><p><br></p>'

let h
before(async () => { h = await setup() })
after(() => h.close())

async function openNote(title, html = HTML, lang = 'en') {
  const page = await h.open({ storage: { plumo: { lang, theme: 'light', tour: 1, cats: [{ id: 'c0', name: 'Work' }], todos: [],
    notes: [{ id: 'n1', cat: 'c0', title, html, ts: 1000, cr: 1000 }] } } })
  await page.click('[data-n="n1"]')
  return page
}

const calls = (page, name) => page.evaluate(n => window.__host.calls.filter(c => c[0] === n).map(c => c[1]), name)
// A call's bytes, checked to have crossed as a Uint8Array.
const sent = (page, name) => page.evaluate(n => window.__host.calls.filter(c => c[0] === n).map(([, a]) => {
  const data = a.data || a.files[0][1]
  return { name: a.name || a.files[0][0], typed: data instanceof Uint8Array, text: new TextDecoder().decode(data) }
}), name)

// python3's reading of an address: scheme, host, path and the decoded query.
function parseUrl(url) {
  return JSON.parse(execFileSync('python3', ['-c', `
import json, sys, urllib.parse as p
u = p.urlsplit(sys.argv[1])
print(json.dumps({'scheme': u.scheme, 'host': u.netloc, 'path': u.path,
  'query': p.parse_qs(u.query, keep_blank_values=True, errors='strict')}))
`, url], { env: ENV }).toString())
}

describe('export and share', () => {
  it('names files after the title and packs the documents the writers give', async () => {
    const rows = [
      ['Été à Noël', 'Ete a Noel'],
      ['a/b:c\\d', 'a_b_c_d'],
      ['📝 Plan', '__ Plan'],
      ['Ελληνικά', '________'],
      ['x'.repeat(300), 'x'.repeat(120)],
      ['.hidden', '_.hidden'],
      ['..', '_..'],
      ['', 'Untitled'],
      ['   ', '   '],
    ]
    const page = await openNote('t')
    for (const [title, stem] of rows) {
      const got = await page.evaluate(async title => {
        db.notes[0].title = title
        const ed = document.getElementById('ed')
        const t = title || 'Untitled'
        const out = {}
        for (const kind of ['md', 'txt']) {
          const { name, data } = await pack(kind)
          const want = kind === 'md' ? mdDoc(ed, t) : await txtDoc(ed, t)
          out[kind] = { name, typed: data instanceof Uint8Array, same: data.join() === want.join() }
        }
        return out
      }, title)
      assert.deepEqual(got, { md: { name: stem + '.md', typed: true, same: true }, txt: { name: stem + '.txt', typed: true, same: true } }, title)
    }
    await page.context().close()
  })

  it('packs PDF and DOCX files that other programs read back', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'plumo-pack-'))
    try {
      for (const [title, stem] of [['Été/Plan', 'Ete_Plan'], ['', 'Untitled']]) {
        const page = await openNote(title)
        const got = await page.evaluate(async () => Promise.all(['pdf', 'docx'].map(async kind => {
          const { name, data } = await pack(kind)
          return { name, typed: data instanceof Uint8Array, b64: btoa(Array.from(data, c => String.fromCharCode(c)).join('')) }
        })))
        await page.context().close()
        assert.deepEqual(got.map(g => [g.name, g.typed]), [[stem + '.pdf', true], [stem + '.docx', true]])
        const [pdf, docx] = got.map(g => { const f = join(dir, g.name); writeFileSync(f, Buffer.from(g.b64, 'base64')); return f })
        execFileSync('qpdf', ['--check', pdf], { env: ENV })
        const text = execFileSync('pdftotext', ['-enc', 'UTF-8', pdf, '-'], { env: ENV }).toString().replace(/\f/g, '')
        // The stand-in host has no font to embed, so Greek prints as "?" (embedding is checked end to end).
        assert.deepEqual(text.split('\n').filter(Boolean), [title || 'Untitled', 'Plan', 'Texte gras <b> ???'])
        const paras = JSON.parse(execFileSync('/usr/bin/python3', ['-c',
          'import docx, json, sys; print(json.dumps([p.text for p in docx.Document(sys.argv[1]).paragraphs]))', docx], { env: ENV }))
        assert.deepEqual(paras.filter(Boolean), [title || 'Untitled', 'Plan', 'Texte gras <b> αβγ'])
      }
    } finally { rmSync(dir, { recursive: true, force: true }) }
  })

  it('exports through save_file, silently when cancelled, with a toast when it fails', async () => {
    const page = await openNote('Ma note')
    await page.evaluate(() => { window.__host.answers.save_file = true })
    await page.selectOption('#exp', 'md')
    assert.equal(await page.$eval('#exp', s => s.value), '')
    await page.waitForFunction(() => window.__host.calls.some(c => c[0] === 'save_file'))
    const [saved] = await sent(page, 'save_file')
    assert.deepEqual(saved, { name: 'Ma note.md', typed: true, text: '# Ma note\n\n# Plan\nTexte **gras** &lt;b> αβγ\n\n\n' })
    await page.evaluate(() => { window.__host.answers.save_file = false })
    await page.selectOption('#exp', 'txt')
    await page.waitForFunction(() => window.__host.calls.filter(c => c[0] === 'save_file').length === 2)
    assert.equal(await page.$eval('#toast', e => e.hidden), true)
    await page.evaluate(() => { window.__host.answers.save_file = { reject: 'No space left on device (os error 28)' } })
    await page.selectOption('#exp', 'md')
    await page.waitForFunction(() => !document.getElementById('toast').hidden)
    assert.equal(await page.$eval('#toast', e => e.textContent), 'No space left on device (os error 28)')
    // No note open: nothing happens, and the list returns to its first entry.
    await page.evaluate(() => open(null))
    await page.selectOption('#exp', 'pdf')
    await page.click('[data-e="share"]')
    assert.equal(await page.$eval('#exp', s => s.value), '')
    assert.equal((await calls(page, 'save_file')).length, 3)
    assert.equal(await page.$eval('#dlg', d => d.open), false)
    await page.context().close()
  })

  it('sends each share choice to its host command or address', async () => {
    const page = await openNote('Notes & "plans"')
    await page.evaluate(() => {
      window.__host.answers.share_start = 'http://192.168.1.20:40123/abc/'
      window.__host.answers.save_file = true
    })
    await page.click('[data-e="share"]')
    const labels = await page.$$eval('#dlg [data-sh]', bs => bs.map(b => [b.dataset.sh, b.textContent]))
    assert.deepEqual(labels, [['wifi', '📶 Wi-Fi (same network)'], ['bt', '🔵 Bluetooth'], ['tg', '✈️ Telegram'],
      ['wa', '💬 WhatsApp'], ['mail', '✉️ Email'], ['drive', '☁️ Google Drive']])
    assert.deepEqual(await page.$$eval('#sf option', o => o.map(x => x.value)), ['md', 'pdf', 'txt'])

    await page.click('[data-sh="wifi"]')
    await page.waitForFunction(() => document.getElementById('shm').textContent)
    assert.deepEqual(await page.$eval('#shm', m => [m.querySelector('b').textContent, m.textContent]),
      ['http://192.168.1.20:40123/abc/', 'http://192.168.1.20:40123/abc/' + 'Open this address in your phone’s browser. The phone must be on the same Wi-Fi network as this computer.'])
    assert.deepEqual(await sent(page, 'share_start'), [{ name: 'Notes _ _plans_.md', typed: true,
      text: '# Notes & "plans"\n\n# Plan\nTexte **gras** &lt;b> αβγ\n\n\n' }])

    await page.selectOption('#sf', 'txt')
    await page.click('[data-sh="bt"]')
    await page.waitForFunction(() => window.__host.calls.some(c => c[0] === 'bluetooth_send'))
    assert.deepEqual(await sent(page, 'bluetooth_send'), [{ name: 'Notes _ _plans_.txt', typed: true,
      text: 'Notes & "plans"\n\nPlan\nTexte gras <b> αβγ\n' }])

    await page.click('[data-sh="drive"]')
    await page.waitForFunction(() => window.__host.calls.some(c => c[0] === 'opener.openUrl'))
    const drive = parseUrl((await calls(page, 'opener.openUrl'))[0])
    assert.deepEqual([drive.scheme, drive.host, drive.path], ['https', 'drive.google.com', '/drive/my-drive'])
    assert.equal((await sent(page, 'save_file'))[0].name, 'Notes _ _plans_.txt')

    // Links carry text and need no file: no packing, no host command.
    const before = (await page.evaluate(() => window.__host.calls.length))
    for (const key of ['tg', 'wa', 'mail']) await page.click(`[data-sh="${key}"]`)
    await page.waitForFunction(() => window.__host.calls.filter(c => c[0] === 'opener.openUrl').length === 4)
    const [tg, wa, mail] = (await calls(page, 'opener.openUrl')).slice(1).map(parseUrl)
    const rendered = await page.$eval('#ed', e => e.innerText)
    assert.deepEqual(tg, { scheme: 'https', host: 't.me', path: '/share/url', query: { url: [' '], text: [rendered] } })
    assert.deepEqual(wa, { scheme: 'https', host: 'wa.me', path: '/', query: { text: [rendered] } })
    assert.deepEqual(mail, { scheme: 'mailto', host: '', path: '', query: { subject: ['Notes & "plans"'], body: [rendered] } })
    await page.selectOption('#sf', 'md')
    await page.click('[data-sh="mail"]')
    await page.waitForFunction(() => window.__host.calls.filter(c => c[0] === 'opener.openUrl').length === 5)
    const md = parseUrl((await calls(page, 'opener.openUrl'))[4])
    assert.deepEqual(md.query.body, ['# Notes & "plans"\n\n# Plan\nTexte **gras** &lt;b> αβγ\n\n\n'])
    assert.deepEqual((await page.evaluate(() => window.__host.calls)).slice(before).map(c => c[0]), Array(4).fill('opener.openUrl'))
    await page.context().close()
  })

  it('cuts link texts at 3000 units, never inside a pair, and sends a lone half as U+FFFD', async () => {
    const page = await openNote('Cut')
    await page.click('[data-e="share"]')
    const bodies = await page.evaluate(async () => {
      const ed = document.getElementById('ed')
      const out = []
      for (const text of ['a'.repeat(2999) + '😀' + 'tail', 'b'.repeat(10) + '\uD83D' + 'c' + '\uDE00']) {
        ed.textContent = text
        window.__host.calls.length = 0
        document.getElementById('sf').value = 'txt'
        await share('mail')
        out.push(window.__host.calls[0][1])
      }
      return out
    })
    const [cut, lone] = bodies.map(u => parseUrl(u).query.body[0])
    assert.equal(cut, 'a'.repeat(2999))
    assert.equal(lone, 'b'.repeat(10) + '\uFFFDc\uFFFD')
    await page.context().close()
  })

  it('keeps the message when the host fails, says when no network is found, and stops the share however the dialog closes', async () => {
    const page = await openNote('Close')
    await page.evaluate(() => { window.__host.answers.bluetooth_send = { reject: 'No such file or directory (os error 2)' } })
    await page.click('[data-e="share"]')
    await page.evaluate(() => { window.__host.answers.share_start = 'http://10.0.0.2:5000/t/' })
    await page.click('[data-sh="wifi"]')
    await page.waitForFunction(() => document.getElementById('shm').textContent)
    const shown = await page.$eval('#shm', m => m.innerHTML)
    await page.click('[data-sh="bt"]')
    await page.waitForFunction(() => !document.getElementById('toast').hidden)
    assert.equal(await page.$eval('#toast', e => e.textContent), 'No such file or directory (os error 2)')
    assert.equal(await page.$eval('#shm', m => m.innerHTML), shown)
    // An address only this computer can reach: nothing to scan, and the server is stopped.
    await page.evaluate(() => { window.__host.answers.share_start = 'http://127.0.0.1:5000/<b>x</b>/' })
    const stopped = (await calls(page, 'share_stop')).length
    await page.click('[data-sh="wifi"]')
    await page.waitForFunction(() => !document.querySelector('#shm b'))
    assert.equal(await page.$eval('#shm', m => m.textContent),
      'No network was found: connect this computer to the Wi-Fi network of your phone, then try again.')
    assert.equal((await calls(page, 'share_stop')).length, stopped + 1)

    const closeBy = {
      button: () => page.click('#dlg [data-close]'),
      escape: () => page.keyboard.press('Escape'),
      outside: () => page.mouse.click(5, 5),
    }
    for (const [how, close] of Object.entries(closeBy)) {
      if (!(await page.$eval('#dlg', d => d.open))) await page.click('[data-e="share"]')
      const stops = (await calls(page, 'share_stop')).length
      await close()
      await page.waitForFunction(() => !document.getElementById('dlg').open)
      await page.waitForFunction(n => window.__host.calls.filter(c => c[0] === 'share_stop').length === n + 1, stops)
      // Clicks inside the dialog keep it open.
      await page.click('[data-e="share"]')
      await page.click('#dlg h2')
      assert.equal(await page.$eval('#dlg', d => d.open), true, how)
    }
    await page.context().close()
  })

  it('speaks French in the dialog', async () => {
    const page = await openNote('', HTML, 'fr')
    await page.click('[data-e="share"]')
    assert.deepEqual(await page.$$eval('#dlg h2, #dlg label, #dlg [data-sh="mail"], #dlg [data-close]', e => e.map(x => x.textContent.trim())),
      ['Partager', 'Format du fichier mdpdftxt', '✉️ E-mail', 'Fermer'])
    const { name } = await page.evaluate(() => pack('md'))
    assert.equal(name, 'Sans titre.md')
    await page.context().close()
  })
})
