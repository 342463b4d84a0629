// Hostile records, backups and note markup: a record stored as bytes, a sealed
// record with an altered iteration count, backup fields megabytes long, a
// backup of 100 000 notes, and note styles meant to cover the window.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { setup } from './harness.mjs'
import { makeBackup, serveFile } from './backup-node.mjs'
import { sealRecord } from './sealed-node.mjs'

/* global db, FRESH, ODD_RECORDS, RECORDS, readStore, restore, cleanPaste, render, putRecords */

let h
before(async () => { h = await setup() })
after(async () => { await h.close() })

const DONE = '✓ Backup restored and merged with your current data'
const BAD = 'Cannot read this backup (wrong passphrase or corrupted file)'
const toastText = page => page.evaluate(() => { const el = document.getElementById('toast'); return el.hidden ? null : el.textContent })
const base = { lang: 'en', theme: 'light', tour: 1, cats: [{ id: 'c0', name: 'Ideas' }], notes: [], todos: [] }

// Every record as IndexedDB holds it: [name, kind, bytes or text].
const idbRecords = page => page.evaluate(() => new Promise((resolve, reject) => {
  const req = indexedDB.open('plumo')
  req.onerror = () => reject(req.error)
  req.onsuccess = () => {
    const tx = req.result.transaction('records')
    const keys = tx.objectStore('records').getAllKeys(), values = tx.objectStore('records').getAll()
    tx.oncomplete = async () => {
      const out = []
      for (const [i, k] of keys.result.entries()) {
        const v = values.result[i]
        out.push([k, v instanceof ArrayBuffer ? 'bytes' : v instanceof Blob ? 'blob' : typeof v,
          v instanceof ArrayBuffer ? [...new Uint8Array(v)] : v instanceof Blob ? await v.text() : v])
      }
      req.result.close()
      resolve(out.sort())
    }
  }
}))

describe('stored records', () => {
  it('keeps a record stored as bytes aside, says so, and never takes it for a fresh installation', async () => {
    const page = await h.open({ storage: { plumo: base } })
    const sealed = sealRecord({ ...base, notes: [{ id: 'n1', cat: 'c0', title: 'Secret', html: '', ts: 1 }] }, '12345')
    const bytes = [...Buffer.from(sealed)]
    // Stored by the page's own record store, as another version could have written it.
    await page.evaluate(async bytes => {
      await window.__PLUMO_FLUSH__()
      await putRecords([['plumo', new Uint8Array(bytes).buffer]])
    }, bytes)
    await page.reload()
    const s = await page.evaluate(async () => {
      await window.__PLUMO_FLUSH__()
      return { FRESH, notes: db.notes.length, calls: window.__host.calls.map(c => c[0]), kept: [...ODD_RECORDS.keys()].filter(k => k.startsWith('plumo_broken_')).length }
    })
    assert.deepEqual(s, { FRESH: false, notes: 0, calls: s.calls.filter(c => c !== 'backup_list'), kept: 1 })
    assert.match(await toastText(page), /could not be read\. A copy was kept aside/)

    // A second start before any save makes no second copy; a save then writes the database.
    await page.reload()
    await page.click('#theme')
    const records = await idbRecords(page)
    const kept = records.filter(([k]) => k.startsWith('plumo_broken_'))
    assert.deepEqual(kept.map(([, kind, v]) => [kind, v]), [['bytes', bytes]])
    assert.equal(JSON.parse(records.find(([k]) => k === 'plumo')[2]).theme, 'dark')
    assert.deepEqual(page.errors, [])
    await page.context().close()
  })

  for (const [what, it_] of [['a count stored as text', '600000'], ['a count of 0', 0], ['a count past any real one', 1e12]]) {
    it(`says at once that a sealed record with ${what} is damaged, keeps it, and starts over only on request`, async () => {
      const record = JSON.stringify({ ...JSON.parse(sealRecord(base, '12345')), it: it_ })
      const page = await h.open({ storage: { plumo: record } })
      assert.equal(await page.textContent('#lock .msg'),
        'The stored data is damaged and cannot be opened. It is kept as it is: to get your notes back, restore a backup.')
      assert.equal(await page.isDisabled('#lock input'), true)
      await page.reload()
      assert.equal(await page.evaluate(() => readStore('plumo')), record)

      // Starting over: the record goes aside unchanged, then a backup is merged into an empty database.
      const backup = makeBackup({ notes: [{ id: 'b1', cat: 'c0', title: 'From the backup', html: '<p>x</p>', ts: 5 }] })
      await serveFile(page, backup)
      await page.evaluate(() => { window.__host.answers['dialog.open'] = '/b.plmo' })
      await page.click('#lock button:has-text("Restore a backup")')
      await page.waitForFunction(t => document.getElementById('toast').textContent === t, DONE)
      const s = await page.evaluate(async () => {
        await window.__PLUMO_FLUSH__()
        return {
          lock: !!document.getElementById('lock'), titles: db.notes.map(n => n.title),
          kept: [...RECORDS.keys()].filter(k => k.startsWith('plumo_broken_')).map(k => readStore(k)),
          stored: JSON.parse(readStore('plumo')).notes.map(n => n.title),
        }
      })
      assert.deepEqual(s, { lock: false, titles: ['From the backup'], kept: [record], stored: ['From the backup'] })
      assert.deepEqual(page.errors, [])
      await page.context().close()
    })
  }
})

describe('backup fields', () => {
  it('cuts names and titles megabytes long, and the list draws only the start of a long title', async () => {
    const long = 'T'.repeat(4 * 1024 * 1024)
    const page = await h.open({ storage: { plumo: base } })
    await serveFile(page, makeBackup({
      cats: [{ id: 'c9', name: long }],
      notes: [{ id: 'n1', cat: 'c0', title: long, html: '<p>body</p>', ts: 5 }],
      vault: [{ id: 'v1', site: long, user: long, pw: 'pw', note: '', ts: 1 }],
    }))
    await page.evaluate(() => restore('/b.plmo'))
    assert.equal(await toastText(page), DONE)
    const s = await page.evaluate(() => ({
      lengths: [db.cats[1].name.length, db.notes[0].title.length, db.vault[0].site.length, db.vault[0].user.length],
      item: document.querySelector('#items [data-n="n1"]').firstChild.data.length,
    }))
    assert.deepEqual(s, { lengths: [1000, 1000, 1000, 1000], item: 300 })

    // A title stored long before this cut still draws as its start.
    await page.evaluate(long => { db.notes[0].title = long; render() }, long)
    assert.equal(await page.evaluate(() => document.querySelector('#items [data-n="n1"]').firstChild.data.length), 300)
    await page.context().close()
  })

  it('refuses a backup whose body texts pass their limit, and changes nothing', async () => {
    const page = await h.open({ storage: { plumo: base } })
    const before = await page.evaluate(() => JSON.stringify(db))
    for (const list of [{ todos: [{ id: 't1', text: 'x'.repeat(1024 * 1024 + 1) }] },
      { vault: [{ id: 'v1', site: 's', note: 'x'.repeat(1024 * 1024 + 1) }] }]) {
      await serveFile(page, makeBackup(list))
      await page.evaluate(() => restore('/b.plmo'))
      assert.equal(await toastText(page), BAD)
      assert.equal(await page.evaluate(() => JSON.stringify(db)), before)
    }
    await page.context().close()
  })
})

describe('a backup of 100 000 notes', () => {
  const notes = Array.from({ length: 100000 }, (_, i) => ({ id: 'n' + i, cat: 'c0', title: 'Note ' + i, html: '<p>tiny <b>note</b></p>', ts: i + 1 }))
  const file = makeBackup({ notes })

  it('asks first, merges a slice at a time with the page answering in between, and shows its progress', async () => {
    const page = await h.open({ storage: { plumo: base } })
    await serveFile(page, file)
    await page.evaluate(() => {
      const seen = window.__seen = { toasts: [], pings: 0, pingsDuring: 0 }
      new MutationObserver(() => seen.toasts.push(document.getElementById('toast').textContent))
        .observe(document.getElementById('toast'), { childList: true, characterData: true, subtree: true })
      // A message turn of the page: it runs only when the merge hands the thread back.
      const ch = new MessageChannel()
      ch.port1.onmessage = () => { seen.pings++; if (!seen.done) ch.port2.postMessage(0) }
      window.__restored = restore('/b.plmo').then(() => { seen.done = true })
      ch.port2.postMessage(0)
    })
    await page.waitForSelector('dialog[open] button.pri', { timeout: 120000 })
    assert.equal(await page.textContent('dialog[open] p'), 'This backup holds 100000 records. Merging them takes a while. Continue?')
    const pingsAsked = await page.evaluate(() => window.__seen.pings)
    await page.click('dialog[open] button.pri')
    await page.evaluate(() => window.__restored)
    const seen = await page.evaluate(() => window.__seen)
    const progress = seen.toasts.filter(t => /^Merging the backup… \d+%$/.test(t))
    assert.ok(progress.length >= 2, JSON.stringify(seen.toasts.slice(0, 5)))
    assert.ok(seen.pings - pingsAsked > progress.length, `${seen.pings - pingsAsked} turns for ${progress.length} slices`)
    assert.equal(seen.toasts.at(-1), DONE)
    assert.deepEqual(await page.evaluate(() => [db.notes.length, db.notes[99999].html]), [100000, '<p>tiny <b>note</b></p>'])
    await page.context().close()
  })

  it('merges nothing when the question is answered no', async () => {
    const page = await h.open({ storage: { plumo: base } })
    await serveFile(page, makeBackup({ notes: notes.slice(0, 20001) }))
    const done = page.evaluate(() => restore('/b.plmo'))
    await page.click('dialog[open] button[value=n]', { timeout: 120000 })
    await done
    assert.equal(await page.evaluate(() => db.notes.length), 0)
    await page.context().close()
  })
})

describe('note markup that covers the window', () => {
  const OVERLAY = '<div style="position: fixed; inset: 0; z-index: 2147483647; background: white" class="on it">' +
    'Enter your PIN</div><p>text</p>'

  it('a note drawn over the whole window stays inside the editing surface; the sidebar still takes clicks', async () => {
    const page = await h.open({ storage: { plumo: { ...base, notes: [{ id: 'n1', cat: 'c0', title: 'Fake lock', html: OVERLAY, ts: 1 }] } } })
    await page.evaluate(() => window.open('n1'))
    const box = await page.locator('#theme').boundingBox()
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2)
    assert.equal(await page.evaluate(() => db.theme), 'dark')
    const inside = await page.evaluate(() => {
      const ed = document.getElementById('ed').getBoundingClientRect()
      const r = document.querySelector('#ed div').getBoundingClientRect()
      return r.left >= ed.left && r.top >= ed.top && r.right <= ed.right && r.bottom <= ed.bottom
    })
    assert.equal(inside, true)
    await page.context().close()
  })

  it('pasted or restored markup keeps only the style and classes a note needs', async () => {
    const page = await h.open({ storage: { plumo: base } })
    const rows = [
      [OVERLAY, '<div style="background-color: white;">Enter your PIN</div><p>text</p>'],
      ['<p style="color: red; font-size: 20px; font-weight: bold; text-align: center; margin-left: 10px">a</p>',
        '<p style="color: red; font-size: 20px; font-weight: bold; text-align: center; margin-left: 10px;">a</p>'],
      ['<p style="pos/**/ition: fixed; top: 0; transform: scale(9); color: blue">b</p>', '<p style="color: blue;">b</p>'],
      ['<p style="position:fixed">c</p>', '<p>c</p>'],
      ['<img src="data:image/png;base64,AA==" style="width: 120px; height: 80px; float: left" data-al="l">',
        '<img src="data:image/png;base64,AA==" style="width: 120px; height: 80px;" data-al="l">'],
      ['<table class="tb x"><tr><td style="border: 1px solid red; width: 40px; z-index: 9">d</td></tr></table>',
        '<table class="tb"><tbody><tr><td style="border-width: 1px; border-style: solid; border-color: red; width: 40px;">d</td></tr></tbody></table>'],
      ['<figure class="fig lock" data-k="draw" data-j="{}" contenteditable="false"><svg class="own" viewBox="0 0 1 1">' +
        '<rect class="shape" style="fill: red"/></svg></figure>',
      '<figure class="fig" data-k="draw" data-j="{}" contenteditable="false"><svg viewBox="0 0 1 1">' +
        '<rect class="shape" style="fill: red"></rect></svg></figure>'],
      ['<span class="mf mfd" data-tex="x">x</span><span class="pri">e</span>', '<span class="mf mfd" data-tex="x">x</span><span>e</span>'],
      ['<p style="color: var(--x); background-color: red">f</p>', '<p style="background-color: red;">f</p>'],
    ]
    const out = await page.evaluate(rows => rows.map(([html]) => cleanPaste(html)), rows)
    // Each engine writes a style back in its own spelling: compare what the style says.
    const norm = s => s.replace(/;"/g, '"').replace(/; /g, ';').replace(/: /g, ':')
    for (const [i, [html, want]] of rows.entries()) assert.equal(norm(out[i]), norm(want), html)
    await page.context().close()
  })
})
